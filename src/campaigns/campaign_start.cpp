/*
 * Moves a reviewed campaign into sending or onto the schedule. Both entry points go through
 * queue_campaign, which checks the campaign, fills its delivery queue and changes its status in
 * one transaction. Starting adds a capacity check before that transaction and launches the worker
 * after it; scheduling only stores the time. A paused campaign with nothing left to do is
 * completed instead, which the queue function reports by answering 0.
 */
#include "campaigns/campaign_start.h"

#include <chrono>
#include <tuple>
#include <utility>

#include "campaigns/campaign_reader.h"
#include "campaigns/campaign_start_time.h"
#include "campaigns/lifecycle/due_deliveries.h"
#include "campaigns/lifecycle/recipients.h"
#include "campaigns/lifecycle/transitions.h"
#include "commands/errors.h"
#include "core/clock.h"
#include "delivery/campaign_notices.h"
#include "delivery/campaign_worker.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::campaigns {

namespace {

using commands::UserError;
using storage::or_fail;

// Answers the campaign's status and repeat interval once it may be queued.
std::pair<std::string, std::int64_t> check_queueable(storage::Connection& db, std::int64_t campaign_id) {
    // The review counts as given when `reviewed_at` is not null; its value is not looked at.
    const auto [status, reviewed, repeat_after_seconds] = or_fail("Unable to read the campaign: ", [&] {
        return storage::read_one_by_id(
            db, "SELECT status, reviewed_at, repeat_after_seconds FROM campaigns WHERE id = ?1", campaign_id,
            [](const storage::Row& row) {
                return std::tuple(row.get<std::string>("status"), !row.is_null("reviewed_at"),
                                  row.get<std::int64_t>("repeat_after_seconds"));
            });
    });
    // Completed and cancelled are the only statuses refused here, and they come before the review
    // test, so their advice to duplicate is shown even when the review is missing.
    if (status == "completed") throw UserError("A completed campaign cannot be started again. Duplicate it instead.");
    if (status == "cancelled") throw UserError("A cancelled campaign cannot be restarted. Duplicate it instead.");
    if (!reviewed) throw UserError("Approve the final campaign review before queueing it.");
    return {status, repeat_after_seconds};
}

// Ends the run of a campaign paused after its last delivery, as the sending loop's completion would have.
void complete_paused_run(storage::Connection& db, std::int64_t campaign_id, std::int64_t repeat_after_seconds) {
    // One clock reading serves both texts, so the next run lies exactly the interval after the
    // completion: 3600 gives one hour later, while 0 gives no next run.
    const auto now = core::system_clock().now();
    const std::optional<std::string> next_run =
        repeat_after_seconds > 0 ? std::optional(core::timestamp_text_after(now, repeat_after_seconds)) : std::nullopt;
    lifecycle::complete_run(db, campaign_id, core::timestamp_text(now), next_run, lifecycle::CampaignStatus::paused);
}

// Usable means enabled in this campaign's rotation and both active and verified as an account.
// Limits are not considered here.
void check_usable_account(storage::Connection& db, std::int64_t campaign_id) {
    const std::int64_t usable = or_fail("Unable to validate SMTP rotation: ", [&] {
        auto query = db.prepare("SELECT COUNT(*) AS usable FROM campaign_smtp_accounts cs JOIN smtp_accounts s ON "
                                "s.id = cs.smtp_account_id WHERE cs.campaign_id = ?1 AND cs.enabled = 1 AND "
                                "s.is_active = 1 AND s.is_verified = 1");
        query.bind(1, campaign_id);
        const storage::Row row(query);
        // The step result needs no test: a COUNT without GROUP BY yields one row even when nothing
        // matches.
        query.step();
        return row.get<std::int64_t>("usable");
    });
    if (usable == 0) throw UserError("Select at least one active, verified SMTP account.");
}

// Runs inside the caller's transaction, so the new status and the queued deliveries become visible
// together.
void mark_queued(storage::Connection& db, std::int64_t campaign_id, QueueTarget target,
                 const std::optional<std::string>& scheduled_at, bool ignore_smtp_daily_limit) {
    if (target == QueueTarget::running)
        lifecycle::start_run(db, campaign_id, scheduled_at, ignore_smtp_daily_limit);
    else
        lifecycle::schedule_run(db, campaign_id, scheduled_at, ignore_smtp_daily_limit);
}

} // namespace

// Counts 'pending' alone, which is narrower than the unfinished test used in queue_campaign.
std::int64_t count_pending_deliveries(storage::Connection& db, std::int64_t campaign_id) {
    auto query = db.prepare("SELECT COUNT(*) AS pending FROM deliveries WHERE campaign_id = ?1 AND status = 'pending'");
    query.bind(1, campaign_id);
    const storage::Row row(query);
    query.step();
    return row.get<std::int64_t>("pending");
}

std::int64_t queue_campaign(const core::AppState& state, std::int64_t campaign_id, QueueTarget target,
                            const std::optional<std::string>& scheduled_at, bool ignore_smtp_daily_limit) {
    auto db = storage::open_database(state.database_path);
    // Taken for writing at once: a deferred transaction that reads first cannot wait for the sending loop's
    // writes in between and would fail instead of queueing.
    std::optional<storage::Transaction> tx;
    or_fail("Unable to start campaign queueing: ", [&] { tx.emplace(db, storage::Transaction::Mode::immediate); });
    const auto [status, repeat_after_seconds] = check_queueable(db, campaign_id);
    // Also run when resuming, so contacts that became eligible since the last queueing are
    // included before deciding whether anything is left.
    or_fail("Unable to queue campaign recipients: ",
            [&] { return lifecycle::queue_eligible_deliveries(db, campaign_id); });
    const bool unfinished = or_fail("Unable to count campaign recipients: ",
                                    [&] { return lifecycle::has_unfinished_deliveries(db, campaign_id); });
    // Paused after its last delivery (during the pause that followed it): starting it ends the run as the
    // sending loop would have.
    if (!unfinished && status == "paused" && target == QueueTarget::running) {
        complete_paused_run(db, campaign_id, repeat_after_seconds);
        or_fail("Unable to commit the campaign queue: ", [&] { tx->commit(); });
        // Returned before the account check, so a finished run can be closed even when no sending
        // account is usable any more.
        return 0;
    }
    check_usable_account(db, campaign_id);
    const std::int64_t pending =
        or_fail("Unable to count campaign recipients: ", [&] { return count_pending_deliveries(db, campaign_id); });
    // Thrown before the commit, so the status stays as it was. It also guarantees that the normal
    // path answers at least 1, which leaves 0 free to mean a completed run.
    if (pending == 0) throw UserError("This list has no eligible, non-suppressed recipients.");
    mark_queued(db, campaign_id, target, scheduled_at, ignore_smtp_daily_limit);
    or_fail("Unable to commit the campaign queue: ", [&] { tx->commit(); });
    return pending;
}

records::Campaign start_campaign(const core::AppState& state, const records::StartCampaignInput& input) {
    const auto check = check_campaign_start(state, input.campaign_id);
    // Nothing has been written yet, so the user can read the warning and start again with the
    // limit ignored.
    if (check.will_exceed_daily_limit && !input.ignore_smtp_daily_limit) throw UserError(check.warning);
    // The answer is 0 only when the paused run was completed, so this branch announces the
    // completion and launches no worker.
    if (queue_campaign(state, input.campaign_id, QueueTarget::running, std::nullopt, input.ignore_smtp_daily_limit) ==
        0) {
        delivery::notify_campaign_completed(state, input.campaign_id);
        return read_campaign(state.database_path, input.campaign_id);
    }
    // Only after the commit: the task never sees the campaign before its queue is complete.
    delivery::start_campaign_worker(state, input.campaign_id);
    delivery::notify_campaign_started(state, input.campaign_id);
    // Read again from the database, so the answer reflects what was committed.
    return read_campaign(state.database_path, input.campaign_id);
}

records::Campaign schedule_campaign(const core::AppState& state, const records::ScheduleCampaignInput& input) {
    // The time is converted before the database is opened, so a failure here leaves the campaign
    // unchanged.
    const std::string scheduled_at = campaign_schedule_text(input.scheduled_at, std::chrono::system_clock::now());
    // The answer can be dropped, because 0 is returned only for the running target. A schedule
    // never asks to ignore the daily limit.
    queue_campaign(state, input.campaign_id, QueueTarget::scheduled, scheduled_at, false);
    return read_campaign(state.database_path, input.campaign_id);
}

} // namespace quill::campaigns
