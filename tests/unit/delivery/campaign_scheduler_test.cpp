/*
 * Drives the campaign scheduler with a hand-set clock and checks what each pass writes, announces
 * and hands over to the sending tasks. A pass looks for scheduled campaigns that are due, starts
 * them oldest first and ends with one contact sync, while the loop repeats passes with a wait
 * between them. The fixture replaces the sending body with one that records its campaign id and
 * then waits, so the effects of starting can be seen apart from real sending. Time moves only when
 * a test assigns now_. Reading the recorded runs stops the tasks, so that comes at the end of a
 * test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/notifier.h"
#include "database_command_test.h"
#include "delivery/campaign_scheduler.h"
#include "delivery/campaign_tasks.h"
#include "delivery/inbox_monitor.h"
#include "delivery/worker_registry.h"
#include "queue_fixture.h"

namespace quill::delivery {
namespace {

using namespace std::chrono_literals;
using testing::at;

// Records notices and runs the test's hook after each, while the pass goes on to its next campaign.
class HookedNotifier : public core::Notifier {
  public:
    // The lock covers only the recording and is released before the hook runs, so a hook may call
    // bodies() without a deadlock.
    void notify(const core::Notice& notice) override {
        {
            std::lock_guard lock(mutex_);
            bodies_.push_back(notice.body);
        }
        if (after) after(notice);
    }
    std::vector<std::string> bodies() const {
        std::lock_guard lock(mutex_);
        return bodies_;
    }
    // Read without the lock, so a test sets it before the pass starts.
    std::function<void(const core::Notice&)> after;

  private:
    // Mutable so that the const bodies() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;
};

// Campaigns 1 "North" and 2 "South" on list 1 (contacts 1 and 2), both scheduled; sending tasks only record that
// they ran and wait to be stopped.
class CampaignSchedulerTest : public quill::testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'All');"
            "INSERT INTO contacts (id, email, consent_source) VALUES (1, 'a@example.test', 'form'),"
            " (2, 'b@example.test', 'form');"
            "INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (1, 2);"
            "INSERT INTO campaigns (id, name, subject, list_id, status, scheduled_at) VALUES"
            " (1, 'North', 's', 1, 'scheduled', '2026-12-15 10:00:05'),"
            " (2, 'South', 's', 1, 'scheduled', '2026-12-15 11:00:00');"
            "INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (2, 1)");
        // Starting a campaign needs both a registry and a task runner in the state, so both are in
        // place before the first pass.
        state_->running_campaigns = std::make_shared<WorkerRegistry>();
        state_->campaign_tasks =
            std::make_shared<CampaignTasks>([this](const core::AppState&, std::int64_t id, std::stop_token stop) {
                {
                    // The body runs on task threads, possibly for two campaigns at once, so the
                    // list is guarded.
                    std::lock_guard lock(mutex_);
                    ran_.push_back(id);
                }
                // Stays in its run, as a sending campaign does, until the test stops the tasks.
                sleep_unless_stopped(std::chrono::hours(1), stop);
            });
        state_->notifier = notifier_;
        // The clock reads now_ through the fixture at each call, so assigning now_ between passes
        // moves the scheduler's time. Its second function returns at once, so nothing waits for
        // real.
        steps_.clock = core::Clock{[this] { return now_; }, [](std::chrono::milliseconds) {}};
        steps_.contact_sync = [this](const std::filesystem::path&) { ++syncs_; };
    }
    // The task body uses mutex_ and ran_, so the tasks must have ended before the fixture is
    // destroyed. Stopping also cuts their hour-long wait short.
    void TearDown() override { state_->campaign_tasks->stop(); }

    void pass() { run_campaign_scheduler_pass(*state_, steps_); }
    std::string scalar(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        // No row and a NULL value both read as "NULL", so an expected text cannot be mistaken for
        // either.
        if (!statement.step() || statement.is_null(0)) return "NULL";
        return statement.column<std::string>(0);
    }
    // The second argument is pasted in as SQL, so it can be an expression that joins several
    // columns into one comparable text.
    std::string campaign(std::int64_t id, const std::string& columns) {
        return scalar("SELECT " + columns + " FROM campaigns WHERE id = " + std::to_string(id));
    }
    std::vector<std::int64_t> ran() {
        // Stopping is final for this runner, so a test makes its passes before it calls ran().
        state_->campaign_tasks->stop(); // joins the tasks, so every run has been recorded
        std::lock_guard lock(mutex_);
        return ran_;
    }

    // Five seconds before campaign 1 is due and an hour before campaign 2.
    core::Moment now_ = at("2026-12-15 10:00:00");
    SchedulerSteps steps_;
    std::shared_ptr<HookedNotifier> notifier_ = std::make_shared<HookedNotifier>();
    std::mutex mutex_;
    std::vector<std::int64_t> ran_;
    int syncs_ = 0;
};

TEST_F(CampaignSchedulerTest, AScheduledCampaignStartsWhenDueAndNotBefore) {
    sql("INSERT INTO deliveries (id, campaign_id, contact_id, status) VALUES (50, 1, 1, 'pending')");
    // At 10:00:00 the schedule of 10:00:05 still lies ahead, so the pass leaves the campaign alone
    // and shows no notice.
    pass();
    EXPECT_EQ(campaign(1, "status"), "scheduled");
    EXPECT_TRUE(notifier_->bodies().empty());

    // Exactly the scheduled second: a campaign is due when its time equals the clock, not only
    // once it has passed.
    now_ = at("2026-12-15 10:00:05");
    pass();
    EXPECT_EQ(campaign(1, "status || ' ' || started_at || ' ' || updated_at"),
              "running 2026-12-15 10:00:05 2026-12-15 10:00:05");
    // COALESCE reaches 'none' only if both times are NULL, so this shows that starting clears the
    // schedule. Otherwise the old time would remain on a running campaign.
    EXPECT_EQ(campaign(1, "COALESCE(scheduled_at, completed_at, 'none')"), "none");
    EXPECT_EQ(campaign(2, "status"), "scheduled");
    EXPECT_EQ(scalar("SELECT event_type || ': ' || detail FROM campaign_events WHERE campaign_id = 1"),
              "schedule_started: Scheduled campaign started automatically.");
    // A first run sends the deliveries queued when it was scheduled.
    EXPECT_EQ(scalar("SELECT group_concat(id) FROM deliveries"), "50");
    EXPECT_EQ(notifier_->bodies(), std::vector<std::string>{"“North” is now sending in the background."});
    EXPECT_EQ(ran(), std::vector<std::int64_t>{1});
}

TEST_F(CampaignSchedulerTest, DueCampaignsStartOldestScheduleFirst) {
    // The schedule order is the reverse of the id order, so a pass that went by id would announce
    // North first and fail.
    sql("UPDATE campaigns SET scheduled_at = '2026-12-15 09:00:00' WHERE id = 1;"
        "UPDATE campaigns SET scheduled_at = '2026-12-15 08:00:00' WHERE id = 2");
    now_ = at("2026-12-15 12:00:00");
    pass();
    EXPECT_EQ(notifier_->bodies(), (std::vector<std::string>{"“South” is now sending in the background.",
                                                             "“North” is now sending in the background."}));
    EXPECT_EQ(campaign(1, "status") + " " + campaign(2, "status"), "running running");
}

TEST_F(CampaignSchedulerTest, ARepeatRunRebuildsItsQueueWhileAFirstRunKeepsIt) {
    // Campaign 1 completed a run through contact 1 and repeats; campaign 2 completed too, but no longer repeats.
    sql("UPDATE campaigns SET completed_at = '2026-12-15 09:00:00', scheduled_at = '2026-12-15 10:00:00',"
        " repeat_after_seconds = 3600 WHERE id = 1;"
        "UPDATE campaigns SET completed_at = '2026-12-15 09:00:00', scheduled_at = '2026-12-15 10:00:00' WHERE id = 2;"
        "INSERT INTO deliveries (id, campaign_id, contact_id, status) VALUES (50, 1, 1, 'successful'),"
        " (60, 2, 1, 'successful');"
        "INSERT INTO campaign_events (campaign_id, delivery_id, event_type, detail) VALUES"
        " (1, 50, 'retry_scheduled', 'a'), (1, NULL, 'repeat_scheduled', 'b')");
    // Both campaigns are due at exactly 10:00:00. Campaign 1 has a completed run and a repeat
    // interval, so its queue is rebuilt; campaign 2 has only the completed run, so its queue
    // stays.
    pass();
    // The old run had reached contact 1 only, but the new queue covers both contacts of the list,
    // each pending again.
    EXPECT_EQ(scalar("SELECT group_concat(contact_id || ':' || status, ' ') FROM deliveries WHERE campaign_id = 1"),
              "1:pending 2:pending");
    // The old row is replaced and not reset to pending, so the repeat run works with new delivery
    // ids.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM deliveries WHERE id = 50"), "0");
    // The event tied to delivery 50 goes with that delivery, while the event without a delivery
    // stays. The new start is then added after it.
    EXPECT_EQ(scalar("SELECT group_concat(event_type, ' ') FROM campaign_events WHERE campaign_id = 1"),
              "repeat_scheduled schedule_started");
    EXPECT_EQ(scalar("SELECT group_concat(id || ':' || status, ' ') FROM deliveries WHERE campaign_id = 2"),
              "60:successful");
    EXPECT_EQ(campaign(1, "status") + " " + campaign(2, "status"), "running running");
}

TEST_F(CampaignSchedulerTest, AUserPauseBeforeTheStartWinsAndKeepsThePreviousRun) {
    sql("UPDATE campaigns SET completed_at = '2026-12-15 09:00:00', scheduled_at = '2026-12-15 10:00:00',"
        " repeat_after_seconds = 3600;"
        "INSERT INTO deliveries (id, campaign_id, contact_id, status) VALUES (60, 2, 1, 'successful')");
    // While campaign 1's start notice is shown, the user pauses campaign 2, already read as due.
    notifier_->after = [this](const core::Notice&) { sql("UPDATE campaigns SET status = 'paused' WHERE id = 2"); };
    // Campaign 1 starts first and its notice triggers the pause. The start of campaign 2 must
    // therefore check the status again when it writes, since the list of due campaigns is already
    // out of date.
    pass();
    EXPECT_EQ(campaign(1, "status") + " " + campaign(2, "status"), "running paused");
    // Campaign 2 would have rebuilt its queue as a repeat run, so the surviving row 60 shows that
    // old deliveries are removed only when the start takes hold.
    EXPECT_EQ(scalar("SELECT group_concat(id || ':' || status, ' ') FROM deliveries WHERE campaign_id = 2"),
              "60:successful");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM campaign_events WHERE campaign_id = 2"), "0");
    EXPECT_EQ(ran(), std::vector<std::int64_t>{1});
}

TEST_F(CampaignSchedulerTest, EveryPassEndsWithOneContactSyncPass) {
    // Nothing is due yet, and the sync still runs.
    pass();
    EXPECT_EQ(syncs_, 1);
    // Both campaigns start in this pass, yet the sync runs once for the pass and not once for each
    // campaign.
    now_ = at("2026-12-15 12:00:00");
    pass();
    EXPECT_EQ(syncs_, 2);
    // Also when the database cannot be opened.
    state_->database_path = folder_.path() / "missing" / "quillstone.sqlite3";
    // The campaign part cannot read its database here, and that failure must neither leave the
    // pass as an exception nor skip the sync.
    pass();
    EXPECT_EQ(syncs_, 3);
}

TEST_F(CampaignSchedulerTest, TheLoopPassesAtOnceThenAfterEachPeriodUntilStopped) {
    std::stop_source stop;
    std::vector<std::chrono::milliseconds> waits;
    // Takes the place of the real wait: it records the period, returns at once, and answers false
    // once a stop was requested.
    const auto sleep = [&](std::chrono::milliseconds period, std::stop_token) {
        waits.push_back(period);
        // The first wait already sees one sync and the second sees two, which proves that a pass
        // comes before each wait.
        EXPECT_EQ(syncs_, static_cast<int>(waits.size()));
        // The stop arrives during the third wait, so the loop must end without a fourth pass.
        if (waits.size() == 3) stop.request_stop();
        return !stop.stop_requested();
    };
    // Runs on the test's own thread and returns only when the loop has ended, so the counters can
    // be read directly afterwards.
    run_campaign_scheduler(*state_, stop.get_token(), sleep, steps_);
    EXPECT_EQ(syncs_, 3);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{5s, 5s, 5s}));
}

} // namespace
} // namespace quill::delivery
