/*
 * Moves a campaign from one status to the next by updating its row, adjusting its deliveries where
 * the move calls for it, and then usually recording an event. Several updates name the status they
 * expect in their WHERE clause, so the database decides whether the move still applies, and no
 * event is written when a function answers false. The others change the row whatever its status,
 * which leaves that check to the caller. The functions work on the caller's connection and begin
 * no transaction, so keeping the steps of one move together is also up to the caller.
 */
#include "campaigns/lifecycle/transitions.h"

#include "campaigns/lifecycle/campaign_events.h"
#include "campaigns/lifecycle/recipients.h"
#include "storage/row_helpers.h"

namespace quill::lifecycle {

namespace {

using storage::or_fail;

constexpr std::string_view kEventFailure = "Unable to record the campaign event: ";

// A status change guarded by the current status; answers whether it changed the row.
bool changed(storage::Connection& db) {
    // SQLite reports the rows of the latest INSERT, UPDATE or DELETE here, so this must be asked
    // before the event is inserted; afterwards it would count the event's own row.
    return db.changes() == 1;
}

} // namespace

std::string read_campaign_status(storage::Connection& db, std::int64_t campaign_id) {
    return storage::read_one_by_id(db, "SELECT status FROM campaigns WHERE id = ?1", campaign_id,
                                   [](const storage::Row& row) { return row.get<std::string>("status"); });
}

// Serves both a first start and a resume, and does not test the current status. COALESCE keeps the
// first started_at: a campaign started at 09:00, paused and resumed at 11:00 still shows 09:00.
// The end times are cleared because the campaign is no longer completed or cancelled.
void start_run(storage::Connection& db, std::int64_t campaign_id, const std::optional<std::string>& scheduled_at,
               bool ignore_smtp_daily_limit) {
    or_fail("Unable to queue the campaign: ", [&] {
        db.prepare("UPDATE campaigns SET status = 'running', started_at = COALESCE(started_at, CURRENT_TIMESTAMP), "
                   "scheduled_at = ?2, completed_at = NULL, cancelled_at = NULL, ignore_smtp_daily_limit = ?3, "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind_all(campaign_id, scheduled_at, ignore_smtp_daily_limit)
            .run();
    });
    or_fail("Unable to record campaign queueing: ",
            [&] { record_campaign_event(db, campaign_id, "started", "Campaign sending started or resumed."); });
}

// Like start_run it does not test the current status. started_at is left alone, since
// start_scheduled_run sets it when the run begins.
void schedule_run(storage::Connection& db, std::int64_t campaign_id, const std::optional<std::string>& scheduled_at,
                  bool ignore_smtp_daily_limit) {
    or_fail("Unable to queue the campaign: ", [&] {
        db.prepare("UPDATE campaigns SET status = 'scheduled', scheduled_at = ?2, completed_at = NULL, "
                   "cancelled_at = NULL, ignore_smtp_daily_limit = ?3, updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind_all(campaign_id, scheduled_at, ignore_smtp_daily_limit)
            .run();
    });
    or_fail("Unable to record campaign queueing: ", [&] {
        record_campaign_event(db, campaign_id, "scheduled",
                              "Campaign scheduled for " + scheduled_at.value_or("") + " UTC.");
    });
}

// The status test lets one caller claim the run: a second call finds the row already running,
// changes nothing and answers false. Unlike start_run it overwrites started_at, so a repeating
// campaign shows the start of its latest run. A failure of the update itself passes through as
// storage::SqliteError.
bool start_scheduled_run(storage::Connection& db, std::int64_t campaign_id, std::string_view now) {
    db.prepare("UPDATE campaigns SET status = 'running', started_at = ?2, updated_at = ?2, completed_at = NULL, "
               "scheduled_at = NULL WHERE id = ?1 AND status = 'scheduled'")
        .bind_all(campaign_id, now)
        .run();
    if (!changed(db)) return false;
    try {
        record_campaign_event(db, campaign_id, "schedule_started", kScheduleStartedDetail, std::string(now));
    } catch (const storage::SqliteError&) {
        // The campaign starts without its history entry.
    }
    return true;
}

// The old rows must go first, because queue_eligible_deliveries leaves present rows untouched and
// skips an address that already has one; a repeat would otherwise queue only newcomers. If
// queueing fails, the deletion is undone only by a transaction of the caller.
void rebuild_repeat_queue(storage::Connection& db, std::int64_t campaign_id) {
    db.prepare("DELETE FROM deliveries WHERE campaign_id = ?1").bind_all(campaign_id).run();
    queue_eligible_deliveries(db, campaign_id);
}

bool pause_by_user(storage::Connection& db, std::int64_t campaign_id) {
    const bool paused = or_fail("Unable to pause the campaign: ", [&] {
        db.prepare("UPDATE campaigns SET status = 'paused', updated_at = CURRENT_TIMESTAMP WHERE id = ?1 AND "
                   "status = 'running'")
            .bind(1, campaign_id)
            .run();
        // Read inside this step, before the delivery update below replaces the count.
        return db.changes() > 0;
    });
    // A campaign that was not running has nothing to pause: no delivery is touched and no event claims a pause.
    if (!paused) return false;
    // read_next_due_delivery considers pending and retrying rows only, so a row left as sending
    // would not be picked up by it after a resume, yet has_unfinished_deliveries would still count
    // it.
    or_fail("Unable to preserve the active delivery: ", [&] {
        db.prepare("UPDATE deliveries SET status = 'pending', updated_at = CURRENT_TIMESTAMP WHERE campaign_id = "
                   "?1 AND status = 'sending'")
            .bind(1, campaign_id)
            .run();
    });
    or_fail("Unable to record the pause event: ",
            [&] { record_campaign_event(db, campaign_id, "paused", "Campaign paused by the user."); });
    return true;
}

namespace {

// The engine's pauses: only while running, then the event with the clock's time.
bool pause_running(storage::Connection& db, std::int64_t campaign_id, std::string_view now, std::string_view failure) {
    or_fail(failure, [&] {
        db.prepare("UPDATE campaigns SET status = 'paused', updated_at = ?2 WHERE id = ?1 AND status = 'running'")
            .bind_all(campaign_id, now)
            .run();
    });
    return changed(db);
}

// Stamps the event with the caller's now, the same value the status update used, so the row and
// its history agree on the time.
void record_engine_event(storage::Connection& db, std::int64_t campaign_id, std::string_view type,
                         std::string_view detail, std::string_view now) {
    or_fail(kEventFailure, [&] { record_campaign_event(db, campaign_id, type, detail, std::string(now)); });
}

} // namespace

bool pause_for_limits(storage::Connection& db, std::int64_t campaign_id, std::string_view now) {
    // A campaign the user paused or cancelled meanwhile keeps its status and its history says nothing of limits.
    if (!pause_running(db, campaign_id, now, "Unable to pause the campaign: ")) return false;
    record_engine_event(db, campaign_id, "limit_reached", kLimitReachedDetail, now);
    return true;
}

// Differs from pause_for_limits in the event it leaves: the caller's detail becomes the text of
// the history entry. False means that the campaign was not running, and the detail is then not
// recorded.
bool pause_with_error(storage::Connection& db, std::int64_t campaign_id, std::string_view detail,
                      std::string_view now) {
    if (!pause_running(db, campaign_id, now, "Unable to pause a failed campaign: ")) return false;
    record_engine_event(db, campaign_id, "worker_error", detail, now);
    return true;
}

// Cancels whatever the current status is. Clearing scheduled_at and next_attempt_at removes the
// times at which the run or a retry would have been due.
void cancel_run(storage::Connection& db, std::int64_t campaign_id) {
    or_fail("Unable to cancel the campaign: ", [&] {
        db.prepare("UPDATE campaigns SET status = 'cancelled', cancelled_at = CURRENT_TIMESTAMP, scheduled_at = NULL, "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind(1, campaign_id)
            .run();
    });
    or_fail("Unable to cancel queued deliveries: ", [&] {
        // Only unfinished rows change: of one pending, one retrying and one suppressed delivery,
        // the first two become cancelled and the third keeps its result.
        db.prepare("UPDATE deliveries SET status = 'cancelled', next_attempt_at = NULL, updated_at = "
                   "CURRENT_TIMESTAMP WHERE campaign_id = ?1 AND status IN ('pending', 'sending', 'retrying')")
            .bind(1, campaign_id)
            .run();
    });
    or_fail("Unable to record campaign cancellation: ", [&] {
        record_campaign_event(db, campaign_id, "cancelled", "Campaign and all unsent deliveries were cancelled.");
    });
}

// The presence of next_run picks the outcome. With one, the row becomes scheduled for that time
// and the event is repeat_scheduled; without one, it becomes completed and scheduled_at is
// emptied. completed_at is set to now in both cases. The caller names the status it believes the
// campaign has in from, and a row that has since left it is not changed. Deliveries are not
// touched here; rebuild_repeat_queue renews them for a repeat.
bool complete_run(storage::Connection& db, std::int64_t campaign_id, std::string_view now,
                  const std::optional<std::string>& next_run, CampaignStatus from) {
    const CampaignStatus next = next_run ? CampaignStatus::scheduled : CampaignStatus::completed;
    or_fail("Unable to complete the campaign: ", [&] {
        db.prepare("UPDATE campaigns SET status = ?2, completed_at = ?3, updated_at = ?3, scheduled_at = ?4 "
                   "WHERE id = ?1 AND status = ?5")
            .bind_all(campaign_id, status_text(next), now, next_run, status_text(from))
            .run();
    });
    if (!changed(db)) return false;
    if (next_run)
        record_engine_event(db, campaign_id, "repeat_scheduled", kRepeatScheduledDetail, now);
    else
        record_engine_event(db, campaign_id, "completed", kCompletedDetail, now);
    return true;
}

// A campaign already reviewed may be approved again, which renews reviewed_at and adds another
// event. The eligible count is used only for the event text and is not checked against the
// database.
bool approve_review(storage::Connection& db, std::int64_t campaign_id, std::int64_t eligible) {
    // The checks of the command are repeated in the statement: a campaign started, saved or test-sent since they
    // were read keeps the state it has now.
    const bool approved = or_fail("Unable to approve the campaign review: ", [&] {
        db.prepare("UPDATE campaigns SET reviewed_at = CURRENT_TIMESTAMP, status = 'reviewed', updated_at = "
                   "CURRENT_TIMESTAMP WHERE id = ?1 AND status IN ('draft', 'reviewed') AND test_sent_at IS NOT NULL")
            .bind(1, campaign_id)
            .run();
        return db.changes() > 0;
    });
    if (!approved) return false;
    or_fail("Unable to record the campaign review: ", [&] {
        record_campaign_event(db, campaign_id, "reviewed",
                              "Final campaign review approved for " + std::to_string(eligible) +
                                  " eligible recipient(s).");
    });
    return true;
}

void mark_tested(storage::Connection& db, std::int64_t campaign_id, std::string_view detail) {
    // Each on its own: a failure keeps what came before it.
    or_fail("Unable to record the test send: ", [&] {
        // Going back to draft with reviewed_at cleared means that an approval given before this
        // test no longer counts. In another status, such as running, the row stays as it is, but
        // the event below is still recorded.
        db.prepare("UPDATE campaigns SET test_sent_at = CURRENT_TIMESTAMP, reviewed_at = NULL, status = 'draft', "
                   "updated_at = CURRENT_TIMESTAMP WHERE id = ?1 AND status IN ('draft', 'reviewed')")
            .bind(1, campaign_id)
            .run();
    });
    or_fail("Unable to record the test send event: ",
            [&] { record_campaign_event(db, campaign_id, "test_sent", detail); });
}

// Clearing test_sent_at makes approve_review refuse until mark_tested has run again. The current
// status is not tested, started_at and completed_at are kept, and no event is recorded.
void return_to_draft(storage::Connection& db, std::int64_t campaign_id) {
    db.prepare("UPDATE campaigns SET status = 'draft', test_sent_at = NULL, reviewed_at = NULL, scheduled_at = NULL, "
               "cancelled_at = NULL, updated_at = CURRENT_TIMESTAMP WHERE id = ?1")
        .bind(1, campaign_id)
        .run();
}

} // namespace quill::lifecycle
