/*
 * Exercises starting, resuming and scheduling a campaign through the app's commands, plus two
 * plain functions that need no database: one turns a date text into stored UTC, the other decides
 * on the capacity warning. The database tests prepare rows with raw SQL, run a command, then
 * compare its answer with the status, delivery rows, events and notices left behind. They build on
 * the fixture's starting state, a reviewed campaign 1 with three contacts and one usable account.
 * Tests that loop over cases rebuild that state before each one, since the setup of one case would
 * otherwise leak into the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "campaign_lifecycle_fixture.h"
#include "campaigns/campaign_start.h"
#include "campaigns/campaign_start_time.h"
#include "commands/errors.h"

namespace quill::campaigns {
namespace {

using nlohmann::json;
using testing::Pairs;

// Both constants are SQL expressions rather than values, so SQLite works them out in UTC when the
// statement runs. This one is the first second that counts towards today's usage.
constexpr const char* kToday = "datetime('now', 'start of day')";
// Lands on 23:59:59 UTC of the previous day, the last second that must not count today, so the two
// constants together pin down both sides of the midnight boundary.
constexpr const char* kYesterdayLate = "datetime('now', 'start of day', '-1 second')";

// The command wrappers default to campaign 1, and the row builders splice their arguments straight
// into SQL, so `when` and `columns` must be valid SQL text. The builders that take a count use a
// recursive query that emits 1 before it compares, so a count of 0 would still add one row.
class CampaignStart : public testing::CampaignLifecycle {
  protected:
    // Returns the campaign as the command answers it; start_failure() sends the same input but
    // returns the error sentence for comparison.
    json start(bool ignore_limit = false, int campaign = 1) {
        return run_json("start_campaign",
                        {{"input", {{"campaignId", campaign}, {"ignoreSmtpDailyLimit", ignore_limit}}}});
    }
    std::string start_failure(bool ignore_limit = false, int campaign = 1) {
        return failure_of("start_campaign",
                          {{"input", {{"campaignId", campaign}, {"ignoreSmtpDailyLimit", ignore_limit}}}});
    }
    // The time is passed on unchanged, so a test can hand in text that the command has to reject.
    std::string schedule_failure(const std::string& at, int campaign = 1) {
        return failure_of("schedule_campaign", {{"input", {{"campaignId", campaign}, {"scheduledAt", at}}}});
    }
    // This command takes campaignId at the top level, while start and schedule expect it inside
    // `input`.
    json check(int campaign = 1) { return run_json("check_campaign_start", {{"campaignId", campaign}}); }

    // `count` deliveries of `campaign` through `account` with `status`, sent at the SQL time `when`, each to a
    // contact of its own outside the campaign's lists.
    void sent(int campaign, int account, int count, const std::string& when, const std::string& status = "successful") {
        // Contact ids run from base + 1 to base + count. With next_contact_ at 1000, a call for 30
        // rows takes 1001 to 1030 and the next call begins at 1031, which keeps ids and addresses
        // unique.
        const std::string base = std::to_string(next_contact_);
        next_contact_ += count;
        // A WITH clause lasts for one statement only, so each of the two inserts below gets its
        // own copy. For a count of 3 it yields 1, 2 and 3.
        const std::string numbers =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) + ") ";
        // The contacts go in before the deliveries that refer to them. `when` is spliced in
        // without quotes so that it can be a datetime() call or NULL, while `status` is quoted as
        // text.
        sql(numbers + "INSERT INTO contacts (id, email, consent_source) SELECT " + base + " + i, 'sent' || (" + base +
            " + i) || '@example.com', 'form' FROM n;" + numbers +
            "INSERT INTO deliveries (campaign_id, contact_id, smtp_account_id, status, sent_at) SELECT " +
            std::to_string(campaign) + ", " + base + " + i, " + std::to_string(account) + ", '" + status + "', " +
            when + " FROM n");
    }
    // These rows name an account but no campaign, so they weigh on the account's daily limit and
    // not on a campaign's own limit.
    void usage_events(int account, int count, const std::string& when) {
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
            ") INSERT INTO smtp_usage_events (smtp_account_id, usage_type, created_at) SELECT " +
            std::to_string(account) + ", 'test', " + when + " FROM n");
    }
    // These rows live in a table apart from the campaign deliveries but draw on the same daily
    // limit. Source ids restart at 1 on each call, so calls for 4, 6 and 5 rows all contain the
    // ids 1 to 4.
    void sibling_sends(int account, int count, const std::string& when, const std::string& status = "successful") {
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
            ") INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, "
            "smtp_account_id, recipient, status, sent_at) SELECT 'vantrell', 'invoice', i, i, " +
            std::to_string(account) + ", 'x@example.com', '" + status + "', " + when + " FROM n");
    }
    // Gives campaign 1 another account with a daily limit of 50 and a campaign limit of 500, so it
    // adds 50 when usable. `columns` is a list of SQL assignments applied after the insert.
    // `enabled` belongs to the campaign's selection of the account, not to the account itself.
    void second_account(const std::string& columns = "is_active = 1, is_verified = 1", int enabled = 1) {
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,"
            " default_limit) VALUES (2, 'Spare', 'h', 587, 'starttls', 'u', 'b@example.com', 'b@example.com', 50);"
            "UPDATE smtp_accounts SET " +
            columns +
            " WHERE id = 2;"
            "INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit) VALUES "
            "(1, 2, " +
            std::to_string(enabled) + ", 500)");
    }

    // A second campaign whose sends use the same account.
    void other_campaign() {
        // Must run before sent() is called for campaign 2, because those deliveries refer to this
        // row.
        sql("INSERT INTO campaigns (id, name, subject, list_id, status) VALUES (2, 'Other', 's', 1, 'completed')");
    }

    // Starts far above the ids 1 to 25 that the tests give to list members, so generated contacts
    // do not collide with them.
    int next_contact_ = 1000;
};

// Each case makes campaign 1 unfit to send and then looks for traces of the attempt: a changed
// status, delivery rows, events, a registered task or a notice.
TEST_F(CampaignStart, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        const char* setup;
        bool schedule; // else start
        const char* failure;
    };
    // The cases are spread over both commands to show that they share their refusals; the
    // completed campaign goes through both.
    const Case cases[] = {
        {"never reviewed", "UPDATE campaigns SET reviewed_at = NULL, status = 'draft'", false,
         "Approve the final campaign review before queueing it."},
        {"completed", "UPDATE campaigns SET status = 'completed'", false,
         "A completed campaign cannot be started again. Duplicate it instead."},
        {"completed, scheduled", "UPDATE campaigns SET status = 'completed'", true,
         "A completed campaign cannot be started again. Duplicate it instead."},
        {"cancelled", "UPDATE campaigns SET status = 'cancelled'", false,
         "A cancelled campaign cannot be restarted. Duplicate it instead."},
        {"account unverified", "UPDATE smtp_accounts SET is_verified = 0", false,
         "Select at least one active, verified SMTP account."},
        {"account inactive", "UPDATE smtp_accounts SET is_active = 0", true,
         "Select at least one active, verified SMTP account."},
        {"account not enabled", "UPDATE campaign_smtp_accounts SET enabled = 0", false,
         "Select at least one active, verified SMTP account."},
        // The suppressed rows that queueing writes go with the refusal.
        {"all suppressed",
         "INSERT INTO suppressions (email, scope, reason) SELECT email, 'global', 'bounce' FROM contacts", false,
         "This list has no eligible, non-suppressed recipients."},
        {"no contacts", "DELETE FROM list_contacts", true, "This list has no eligible, non-suppressed recipients."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_campaign();
        sql(c.setup);
        // Read after the setup, because some cases change the status themselves and the refusal
        // has to leave that new value in place.
        const std::string before = status();
        // With the override, so that the queueing's own refusal shows rather than the capacity warning.
        EXPECT_EQ(c.schedule ? schedule_failure("2031-06-01T10:00:00Z") : start_failure(true), c.failure);
        EXPECT_EQ(status(), before);
        EXPECT_EQ(deliveries(), Pairs{});
        EXPECT_EQ(events(), Pairs{});
        EXPECT_EQ(state_->running_campaigns->size(), 0u);
        EXPECT_TRUE(notifier_->notices().empty());
    }
}

// Start, check and schedule report a missing campaign with the same read error. The schedule call
// passes a well-formed future time, so its failure cannot come from the date.
TEST_F(CampaignStart, UnknownCampaignFailsToRead) {
    EXPECT_EQ(start_failure(false, 99), "Unable to read the campaign: Query returned no rows");
    EXPECT_EQ(failure_of("check_campaign_start", {{"campaignId", 99}}),
              "Unable to read the campaign: Query returned no rows");
    EXPECT_EQ(schedule_failure("2031-06-01T10:00:00Z", 99), "Unable to read the campaign: Query returned no rows");
}

// Three list members with one of them suppressed give two pending rows and a third that is stored
// as suppressed rather than left out.
TEST_F(CampaignStart, StartQueuesRunsAndNotifies) {
    // The capital C shows that suppressions match contact addresses without regard to case.
    sql("INSERT INTO suppressions (email, scope, reason) VALUES ('C3@example.com', 'global', 'bounce')");
    const json campaign = start();
    EXPECT_EQ(campaign["status"], "running");
    EXPECT_EQ(campaign["pending"], 2);
    EXPECT_EQ(campaign["suppressed"], 1);
    EXPECT_FALSE(campaign["startedAt"].is_null());
    EXPECT_TRUE(campaign["scheduledAt"].is_null());
    EXPECT_EQ(campaign["ignoreSmtpDailyLimit"], false);
    EXPECT_EQ(deliveries(), (Pairs{{"1", "pending"}, {"2", "pending"}, {"3", "suppressed"}}));
    EXPECT_EQ(events(), (Pairs{{"started", "Campaign sending started or resumed."}}));
    const auto notices = notifier_->notices();
    // An assertion rather than an expectation, since the next lines index into the list and must
    // not run when it is empty.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, "Quillstone campaign started");
    EXPECT_EQ(notices[0].body, "\u201cSpring offer\u201d is now sending in the background.");
    // Until the sending loop exists the task ends at once and leaves the registry; the campaign stays running.
    state_->campaign_tasks->stop();
    EXPECT_EQ(status(), "running");
}

// The same start gives one notice in the test above, so the empty list here is down to the
// setting.
TEST_F(CampaignStart, NoNoticeWhenNotificationsAreOff) {
    sql("UPDATE settings SET notifications_enabled = 0");
    start();
    EXPECT_TRUE(notifier_->notices().empty());
}

// The campaign is queued and marked running before the registry is needed, so a failure there
// reaches the caller without undoing the queueing. The notice would come later still and is not
// sent.
TEST_F(CampaignStart, WithoutWorkerRegistryTheStartFailsButStaysQueued) {
    state_->running_campaigns = nullptr;
    EXPECT_EQ(start_failure(), "Unable to access the campaign worker registry.");
    EXPECT_EQ(status(), "running");
    EXPECT_TRUE(notifier_->notices().empty());
}

// A resume adds rows for list members that have none and leaves existing rows as they are, so the
// failed contact 2 is not tried again. It keeps the first start time, drops the old schedule and
// replaces the stored override with the one given in this call.
TEST_F(CampaignStart, ResumeAddsNewContactsKeepsStartTimeAndClearsSchedule) {
    sql("UPDATE campaigns SET status = 'paused', started_at = '2026-01-02 08:00:00', scheduled_at = "
        "'2031-01-01 00:00:00', ignore_smtp_daily_limit = 1;"
        "INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'successful'), (1, 2, 'failed'), "
        "(1, 3, 'pending')");
    add_contact(4, 1);
    // Only the pending contact 3 is counted. Contact 4 has no delivery row yet and gets one from
    // the start below, not from the check.
    const json before = check();
    EXPECT_EQ(before["warning"], "The campaign can resume within the selected SMTP account limits.");
    EXPECT_EQ(before["recipientCount"], 1);

    const json campaign = start();
    EXPECT_EQ(campaign["status"], "running");
    EXPECT_EQ(campaign["startedAt"], "2026-01-02 08:00:00");
    EXPECT_TRUE(campaign["scheduledAt"].is_null());
    EXPECT_EQ(campaign["ignoreSmtpDailyLimit"], false);
    EXPECT_EQ(deliveries(), (Pairs{{"1", "successful"}, {"2", "failed"}, {"3", "pending"}, {"4", "pending"}}));
    EXPECT_EQ(events(), (Pairs{{"started", "Campaign sending started or resumed."}}));
}

// Paused during the pause after its last delivery: starting it again ends the run as the sending loop would have,
// completing it or scheduling its next run, without a sending task.
TEST_F(CampaignStart, ResumeWithNothingLeftCompletesOrSchedulesTheNextRun) {
    // Zero means no repeat, and 5184000 seconds is 60 days. Both runs record a completion time,
    // but only the second receives a new schedule.
    for (const int repeat : {0, 5184000}) {
        SCOPED_TRACE(repeat);
        fresh_campaign();
        // Each of the three contacts already has a row in a final state, so the resume finds
        // nobody to add and nothing to send.
        sql("UPDATE campaigns SET status = 'paused', repeat_after_seconds = " + std::to_string(repeat) +
            "; INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'successful'), "
            "(1, 2, 'failed'), (1, 3, 'suppressed')");
        EXPECT_EQ(check()["warning"], "The campaign can resume within the selected SMTP account limits.");
        const json campaign = start();
        EXPECT_EQ(campaign["status"], repeat ? "scheduled" : "completed");
        EXPECT_FALSE(campaign["completedAt"].is_null());
        EXPECT_EQ(campaign["scheduledAt"].is_null(), repeat == 0);
        EXPECT_EQ(events(), repeat ? (Pairs{{"repeat_scheduled", "All queued recipients were processed. The next "
                                                                 "campaign run was scheduled."}})
                                   : (Pairs{{"completed", "All queued recipients were processed."}}));
        EXPECT_EQ(state_->running_campaigns->size(), 0u);
        const auto notices = notifier_->notices();
        // back() needs a non-empty list. Looking at the last notice only lets the test ignore any
        // that came before it.
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back().title, "Quillstone campaign completed");
    }
}

// A retrying row is neither finished nor pending. It does not let the run complete as the finished
// rows in the test above do, and with the list emptied no row can be added, so the start is
// refused.
TEST_F(CampaignStart, ResumeWithOnlyRetryingRowsIsRefused) {
    sql("UPDATE campaigns SET status = 'paused'; DELETE FROM list_contacts;"
        "INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'retrying')");
    EXPECT_EQ(start_failure(), "This list has no eligible, non-suppressed recipients.");
    EXPECT_EQ(status(), "paused");
}

// An account offers the smaller of two amounts: its daily limit less today's usage, and its
// campaign limit less what this campaign has sent through it on any day. The shares of all usable
// accounts are added up, and the result does not drop below 0. The fixture's account has a daily
// limit of 100 and a campaign limit of 500.
TEST_F(CampaignStart, CapacityFollowsTheDailyUsageRule) {
    struct Case {
        const char* name;
        // Held as a function so that it runs inside the loop, after fresh_campaign() has reset the
        // data.
        std::function<void()> setup;
        std::int64_t capacity;
    };
    const Case cases[] = {
        {"nothing sent", [] {}, 100},
        {"campaign limit nearly used, usage today",
         [&] {
             // The daily side leaves 100 - 30 - 5 = 65, but the campaign side leaves only 500 -
             // 480 = 20, and the smaller one wins. Yesterday's sends still count against the
             // campaign limit.
             other_campaign();
             sent(2, 1, 30, kToday);
             usage_events(1, 5, kToday);
             sent(1, 1, 480, kYesterdayLate);
         },
         20},
        {"daily limit used up never goes negative",
         [&] {
             // 100 - 90 - 20 would be -10, which is reported as 0.
             other_campaign();
             sent(2, 1, 90, kToday);
             usage_events(1, 20, kToday);
         },
         0},
        {"campaign sends before midnight UTC do not count",
         [&] {
             // Only the 10 sends of today are taken off, so 100 - 10 = 90.
             other_campaign();
             sent(2, 1, 40, kYesterdayLate);
             sent(2, 1, 10, kToday);
         },
         90},
        {"usage events before midnight UTC do not count",
         [&] {
             usage_events(1, 3, kYesterdayLate);
             usage_events(1, 2, kToday);
         },
         98},
        {"only successful sibling sends of today count",
         [&] {
             // Only the first call is both successful and from today, so 100 - 4 = 96.
             sibling_sends(1, 4, kToday);
             sibling_sends(1, 6, kToday, "failed");
             sibling_sends(1, 5, kYesterdayLate);
         },
         96},
        {"failed and unsent deliveries do not count",
         [&] {
             // The failed rows carry a send time of today, so it is their status that excludes
             // them; the pending rows have no send time at all.
             other_campaign();
             sent(2, 1, 7, kToday, "failed");
             sent(2, 1, 3, "NULL", "pending");
         },
         100},
        {"campaign limit below the daily budget",
         [&] {
             // The campaign limit leaves 30 - 10 = 20 while the full daily budget of 100 is still
             // open.
             sql("UPDATE campaign_smtp_accounts SET campaign_limit = 30");
             sent(1, 1, 10, kYesterdayLate);
         },
         20},
        {"a second usable account adds its own", [&] { second_account(); }, 150},
        {"a disabled selection adds nothing", [&] { second_account("is_active = 1, is_verified = 1", 0); }, 100},
        {"an inactive account adds nothing", [&] { second_account("is_active = 0, is_verified = 1"); }, 100},
        {"an unverified account adds nothing", [&] { second_account("is_active = 1, is_verified = 0"); }, 100},
        {"no usable account", [&] { sql("UPDATE smtp_accounts SET is_verified = 0"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_campaign();
        // Restarts the generated ids together with the campaign, so each case begins at contact
        // 1001 whatever ran before it.
        next_contact_ = 1000;
        c.setup();
        EXPECT_EQ(check()["remainingDailyCapacity"], c.capacity);
    }
}

// Without delivery rows the count is that of the eligible list members, here 3. Once rows exist,
// it is the number still to be sent.
TEST_F(CampaignStart, CheckCountsQueuedRowsElseEligibleRecipients) {
    json before = check();
    EXPECT_EQ(before["recipientCount"], 3);
    EXPECT_EQ(before["willExceedDailyLimit"], false);
    EXPECT_EQ(before["warning"], "The selected SMTP accounts have enough remaining capacity for this campaign.");
    sql("INSERT INTO deliveries (campaign_id, contact_id, status) VALUES (1, 1, 'pending'), (1, 2, 'sending'), "
        "(1, 3, 'successful')");
    // Pending and sending rows count as outstanding, while the successful one drops out, which
    // leaves 2 of 3.
    EXPECT_EQ(check()["recipientCount"], 2);
    // The check writes nothing, whatever the status.
    sql("UPDATE campaigns SET status = 'completed'");
    EXPECT_EQ(check()["recipientCount"], 2);
    EXPECT_EQ(events(), Pairs{});
}

// The three recipients exceed a capacity of 0. The check reports that as a result instead of
// failing, unlike a start without an account.
TEST_F(CampaignStart, NoUsableAccountMeansNoCapacity) {
    sql("UPDATE campaign_smtp_accounts SET enabled = 0");
    const json result = check();
    EXPECT_EQ(result["remainingDailyCapacity"], 0);
    EXPECT_EQ(result["willExceedDailyLimit"], true);
}

// The check and a start without the override give the same sentence, once as a warning and once as
// a refusal. That refusal comes before anything is queued, so the second start below still finds a
// reviewed campaign.
TEST_F(CampaignStart, OverCapacityNeedsTheOverride) {
    sql("UPDATE smtp_accounts SET default_limit = 10");
    // Adds 22 contacts to the fixture's three, which makes 25 recipients against a daily limit of
    // 10.
    for (int id = 4; id <= 25; ++id)
        add_contact(id, 1);
    const std::string warning = "This campaign has 25 recipient(s), but the selected SMTP accounts have capacity for "
                                "approximately 10 more message(s) today. Without an override, Quillstone will pause "
                                "when all daily limits are reached.";
    const json result = check();
    // Comparing the whole object also fails if the answer gains or loses a field.
    EXPECT_EQ(result, (json{{"recipientCount", 25},
                            {"remainingDailyCapacity", 10},
                            {"willExceedDailyLimit", true},
                            {"warning", warning}}));
    EXPECT_EQ(start_failure(), warning);
    EXPECT_EQ(status(), "reviewed");
    EXPECT_EQ(deliveries(), Pairs{});

    // The override queues all 25 recipients, not just the 10 that fit, and is stored with the
    // campaign.
    const json started = start(true);
    EXPECT_EQ(started["status"], "running");
    EXPECT_EQ(started["ignoreSmtpDailyLimit"], true);
    EXPECT_EQ(started["pending"], 25);
}

// 10:00 at an offset of +02:00 is stored as 08:00 UTC. Scheduling queues the deliveries at once
// but sets no start time, and it clears an override left from before.
TEST_F(CampaignStart, ScheduleStoresUtcAndQueues) {
    sql("UPDATE campaigns SET ignore_smtp_daily_limit = 1");
    const json campaign =
        run_json("schedule_campaign", {{"input", {{"campaignId", 1}, {"scheduledAt", "2030-01-01T10:00:00+02:00"}}}});
    EXPECT_EQ(campaign["status"], "scheduled");
    EXPECT_EQ(campaign["scheduledAt"], "2030-01-01 08:00:00");
    EXPECT_TRUE(campaign["startedAt"].is_null());
    EXPECT_EQ(campaign["ignoreSmtpDailyLimit"], false);
    EXPECT_EQ(campaign["pending"], 3);
    EXPECT_EQ(events(), (Pairs{{"scheduled", "Campaign scheduled for 2030-01-01 08:00:00 UTC."}}));
    // No task and no notice until the scheduler starts it.
    EXPECT_EQ(state_->running_campaigns->size(), 0u);
    EXPECT_TRUE(notifier_->notices().empty());

    EXPECT_EQ(schedule_failure("2030-01-01T10:00"), "Choose a valid campaign date and time.");
    EXPECT_EQ(schedule_failure("2000-01-01T10:00:00Z"), "Schedule the campaign at least a few seconds in the future.");
}

// The current time is passed in, so the results do not depend on the clock. A time is accepted
// only if it lies more than five seconds ahead, and the text needs seconds and an offset or Z.
TEST(CampaignScheduleText, FormsAndTheFiveSecondMargin) {
    using namespace std::chrono;
    const auto now = sys_days(2030y / January / 1) + hours(8); // 2030-01-01 08:00:00 UTC
    struct Case {
        const char* text;
        const char* stored; // nullptr: refused with `failure`
        const char* failure;
    };
    const char* invalid = "Choose a valid campaign date and time.";
    const char* too_soon = "Schedule the campaign at least a few seconds in the future.";
    // The margin is tested before fractions are cut off: 08:00:05 is exactly five seconds ahead
    // and refused, while 08:00:05.001 passes and is stored as 08:00:05. Offsets can change the
    // date, as 23:30 on 31 December at -09:00 becomes 08:30 on 1 January.
    const Case cases[] = {
        {"2030-01-01T10:00:00+02:00", nullptr, too_soon}, // 08:00:00 UTC is now
        {"2030-01-01T12:00:00+02:00", "2030-01-01 10:00:00", nullptr},
        {"2030-01-01t10:00:00Z", "2030-01-01 10:00:00", nullptr},
        {"2030-01-01 10:00:00z", "2030-01-01 10:00:00", nullptr},
        {"2030-01-01T10:00:00.999-05:30", "2030-01-01 15:30:00", nullptr},
        {"2029-12-31T23:30:00-09:00", "2030-01-01 08:30:00", nullptr},
        {"2030-01-01T08:00:03Z", nullptr, too_soon},
        {"2030-01-01T08:00:05Z", nullptr, too_soon},
        {"2030-01-01T08:00:05.001Z", "2030-01-01 08:00:05", nullptr},
        {"2030-01-01T08:00:06Z", "2030-01-01 08:00:06", nullptr},
        {"2030-01-01T10:00", nullptr, invalid},
        {"2030-01-01T10:00:00", nullptr, invalid},
        {"2030-01-01T10:00Z", nullptr, invalid},
        {"2030-01-01T10:00:00Z trailing", nullptr, invalid},
        {"2030-01-01T10:00:00+0200", nullptr, invalid},
        {"2030-01-01T10:00:00.Z", nullptr, invalid},
        {"2030-1-01T10:00:00Z", nullptr, invalid},
        {"2030-02-30T10:00:00Z", nullptr, invalid},
        {"2030-01-01T24:00:00Z", nullptr, invalid},
        {"2030-01-01  10:00:00Z", nullptr, invalid},
        {" 2030-01-01T10:00:00Z", nullptr, invalid},
        {"", nullptr, invalid},
        // Past year 9999 the stored text would sort before today's and start at once.
        {"9999-12-31T23:00:00-05:00", nullptr, invalid},
        {"9999-12-31T23:00:00+05:00", "9999-12-31 18:00:00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const std::string stored = campaign_schedule_text(c.text, now);
            // If a text that should be refused is stored after all, the placeholder makes the
            // comparison fail and shows the stored value. The catch branch does the same for the
            // opposite mistake.
            EXPECT_EQ(c.stored ? c.stored : "<refused>", stored);
        } catch (const commands::UserError& e) {
            EXPECT_EQ(c.failure ? c.failure : "<stored>", e.sentence());
        }
    }
}

// The arguments are the recipient count, the remaining capacity and whether the campaign is
// paused. The paused flag only picks the wording when the recipients fit.
TEST(CampaignStartCheck, WarnsOnlyWhenRecipientsExceedCapacity) {
    const auto over = make_campaign_start_check(120, 80, false);
    EXPECT_TRUE(over.will_exceed_daily_limit);
    EXPECT_EQ(over.warning, "This campaign has 120 recipient(s), but the selected SMTP accounts have capacity for "
                            "approximately 80 more message(s) today. Without an override, Quillstone will pause when "
                            "all daily limits are reached.");
    // Being paused does not hide the over-capacity warning.
    EXPECT_EQ(make_campaign_start_check(120, 80, true).warning, over.warning);

    // The comparison is strict, so 80 recipients with a capacity of 80 still fit.
    const auto equal = make_campaign_start_check(80, 80, false);
    EXPECT_FALSE(equal.will_exceed_daily_limit);
    EXPECT_EQ(equal.warning, "The selected SMTP accounts have enough remaining capacity for this campaign.");
    EXPECT_EQ(make_campaign_start_check(0, 0, true).warning,
              "The campaign can resume within the selected SMTP account limits.");
}

} // namespace
} // namespace quill::campaigns
