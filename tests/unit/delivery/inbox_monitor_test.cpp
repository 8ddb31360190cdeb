/*
 * Checks one pass of the inbox monitor and the loop that repeats it. A pass first asks the
 * database whether there is any inbox work, then synchronises the mailboxes, announces new mail,
 * sends the contacts-changed event and runs the automatic replies. The synchronisation is replaced
 * by a function and the follow-ups are recorded, all in one timeline, so the tests compare the
 * exact order of steps. The loop tests use a stop token and their own wait function.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "commands/errors.h"
#include "database_command_test.h"
#include "delivery/inbox_monitor.h"
#include "inbox_follow_ups.h"

namespace quill::delivery {
namespace {

using testing::kAutoRepliesEntry;
using testing::kContactsChangedEntry;

// Written into the recorder's timeline by the replaced synchronisation, so its place among the
// follow-ups can be compared.
constexpr const char* kSyncEntry = "sync";

class InboxMonitorPass : public testing::DatabaseCommandTest {
  protected:
    // The account rows added by the helpers refer to account 1, and its name, Main, appears in the
    // new-mail notice.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        recorder_ = std::make_unique<testing::FollowUpRecorder>(*state_);
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient) "
            "VALUES (1, 'Main', 'h', 587, 'starttls', 'u', 'm@shop.test', '')");
    }
    void imap_account(int enabled) {
        sql("INSERT INTO imap_accounts (smtp_account_id, host, port, security, username, enabled) "
            "VALUES (1, 'h', 993, 'tls', 'u', " +
            std::to_string(enabled) + ")");
    }
    void auto_reply_setting(const std::string& mode, int enabled) {
        sql("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled) VALUES (1, '" + mode + "', " +
            std::to_string(enabled) + ")");
    }
    // The synchronisation stands in for the IMAP servers: it records itself and answers `outcome`, or fails.
    InboxMonitorSteps steps() {
        // The function reads outcome and sync_fails when it is called, not when it is built, so a
        // test can change them between passes. It records itself before it throws, which lets a
        // failed synchronisation be told from one that never started.
        return {[this](const std::filesystem::path&) {
                    recorder_->timeline.add(kSyncEntry);
                    if (sync_fails) throw commands::UserError("Unable to read IMAP synchronization accounts: locked");
                    return outcome;
                },
                {}};
    }
    // Returns everything recorded since the recorder was created, not just this pass, so the
    // entries of a second pass follow those of the first.
    std::vector<std::string> pass() {
        run_inbox_monitor_pass(*state_, steps());
        return recorder_->entries();
    }

    std::unique_ptr<testing::FollowUpRecorder> recorder_;
    inbox::ImapSyncOutcome outcome;
    bool sync_fails = false;
};

using Entries = std::vector<std::string>;

// Rows that exist but are disabled do not count as work, and the pass ends before it even
// synchronises.
TEST_F(InboxMonitorPass, NothingConfiguredMeansNoWork) {
    imap_account(0);
    auto_reply_setting("ai", 0);
    EXPECT_TRUE(pass().empty());
}

TEST_F(InboxMonitorPass, AutoRepliesInModeOffAreNoWork) {
    auto_reply_setting("off", 1);
    EXPECT_TRUE(pass().empty());
}

// Each setting is enough by itself, and whichever it is, the whole sequence runs. Automatic
// replies, for example, start a synchronisation without an enabled mailbox.
TEST_F(InboxMonitorPass, EachConfigurationStartsAPass) {
    const std::vector<std::pair<const char*, std::function<void()>>> configurations = {
        {"an enabled mailbox", [this] { imap_account(1); }},
        {"unsubscribe monitoring", [this] { sql("UPDATE settings SET unsubscribe_monitoring_enabled = 1"); }},
        {"automatic replies", [this] { auto_reply_setting("rule", 1); }},
    };
    for (const auto& [name, configure] : configurations) {
        SCOPED_TRACE(name);
        sql("DELETE FROM imap_accounts; DELETE FROM auto_reply_account_settings; "
            "UPDATE settings SET unsubscribe_monitoring_enabled = 0");
        configure();
        // A new recorder starts with an empty timeline; otherwise the entries of the earlier
        // configurations would be included.
        recorder_ = std::make_unique<testing::FollowUpRecorder>(*state_);
        EXPECT_EQ(pass(), (Entries{kSyncEntry, kContactsChangedEntry, kAutoRepliesEntry}));
    }
}

TEST_F(InboxMonitorPass, RealSynchronisationWithoutMailboxesStillSendsTheEvent) {
    sql("UPDATE settings SET unsubscribe_monitoring_enabled = 1");
    // Called without steps, so the built-in synchronisation runs and leaves no sync entry. With no
    // mailbox configured it has nothing to fetch, yet the follow-ups still happen.
    run_inbox_monitor_pass(*state_);
    EXPECT_EQ(recorder_->entries(), (Entries{kContactsChangedEntry, kAutoRepliesEntry}));
}

TEST_F(InboxMonitorPass, NewMailIsAnnouncedBeforeTheEvent) {
    imap_account(1);
    // Account 1 has two new messages; the notice shows the count and the account's name.
    outcome.new_mail = {{1, 2}};
    EXPECT_EQ(
        pass(),
        (Entries{kSyncEntry, "notice Quillstone · New email | 2 new emails received for Main. Open Inbox to read them.",
                 kContactsChangedEntry, kAutoRepliesEntry}));
}

// The error is kept inside the pass, which then skips the event and the replies. The next pass
// begins afresh, so the second list is the first sync entry followed by a complete pass.
TEST_F(InboxMonitorPass, FailedSynchronisationEndsOnlyThatPass) {
    imap_account(1);
    sync_fails = true;
    EXPECT_EQ(pass(), (Entries{kSyncEntry}));
    sync_fails = false;
    EXPECT_EQ(pass(), (Entries{kSyncEntry, kSyncEntry, kContactsChangedEntry, kAutoRepliesEntry}));
}

// Three failed replies make one notice with the number in it, not three. It is shown although
// notifications are switched off in the settings.
TEST_F(InboxMonitorPass, FailedRepliesGiveOneNoticeEvenWithNotificationsOff) {
    imap_account(1);
    sql("UPDATE settings SET notifications_enabled = 0");
    recorder_->auto_replies->failed = 3;
    EXPECT_EQ(pass(), (Entries{kSyncEntry, kContactsChangedEntry, kAutoRepliesEntry,
                               "notice Quillstone auto reply needs attention | 3 message(s) could not be processed. "
                               "Open Auto Reply History for details."}));
}

TEST_F(InboxMonitorPass, AutoReplyPassFailingAsAWholeShowsItsSentenceOnceAnHour) {
    imap_account(1);
    recorder_->auto_replies->failed = 3;
    // With both set, the sentence of the overall failure is shown instead of the count of 3.
    recorder_->auto_replies->fails = true;
    auto now = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
    InboxMonitorSteps timed = steps();
    // Held by reference, so moving the variable forward moves the monitor's time without waiting.
    timed.now = [&] { return now; };
    const std::string notice = "notice Quillstone auto reply needs attention | the auto-reply pass failed";
    const Entries once{kSyncEntry, kContactsChangedEntry, kAutoRepliesEntry, notice};
    const Entries quiet{kSyncEntry, kContactsChangedEntry, kAutoRepliesEntry};
    // The recorder keeps adding to one list, so the entries that were there before the pass are
    // cut off.
    auto run = [&] {
        const std::size_t before = recorder_->entries().size();
        run_inbox_monitor_pass(*state_, timed);
        const Entries all = recorder_->entries();
        return Entries(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    EXPECT_EQ(run(), once);
    now += std::chrono::minutes(59);
    EXPECT_EQ(run(), quiet);
    // The hour runs from the last notice shown, not from the last failure: 59 + 1 minutes after
    // the first notice the next one appears, though the silent failure was just a minute ago.
    now += std::chrono::minutes(1);
    EXPECT_EQ(run(), once);
}

// The folder in the path does not exist, so the database cannot be opened. This counts as no work
// to do and is not thrown to the caller, which would end the loop.
TEST_F(InboxMonitorPass, UnreadableDatabaseEndsThePass) {
    state_->database_path = folder_.path() / "missing" / "quillstone.sqlite3";
    EXPECT_TRUE(pass().empty());
    EXPECT_FALSE(inbox_work_configured(state_->database_path));
}

TEST(InboxMonitorLoop, FirstPassAtOnceThenOnePeriodAfterEachPass) {
    testing::TempFolder folder("monitor");
    core::AppState state;
    state.database_path = storage::init_database(folder.path());
    // Some work must be configured, or the passes would end early and log nothing.
    storage::open_database(state.database_path).exec("UPDATE settings SET unsubscribe_monitoring_enabled = 1");
    std::vector<std::string> log;
    std::stop_source stop;
    const InboxMonitorSteps steps{[&](const std::filesystem::path&) {
                                      log.push_back("pass");
                                      return inbox::ImapSyncOutcome{};
                                  },
                                  {}};
    run_inbox_monitor(
        state, stop.get_token(),
        [&](std::chrono::milliseconds period, std::stop_token) {
            log.push_back("wait " + std::to_string(period.count()));
            // Each round logs two entries, so the sixth comes with the third wait. Returning false
            // there ends the loop before a fourth pass. The period of 10000 ms is waited after a
            // pass, so a slow pass delays the next one and they never overlap.
            if (log.size() == 6) stop.request_stop();
            return !stop.stop_requested();
        },
        steps);
    EXPECT_EQ(log, (std::vector<std::string>{"pass", "wait 10000", "pass", "wait 10000", "pass", "wait 10000"}));
}

TEST(InboxMonitorLoop, SleepEndsAtOnceWhenStopped) {
    std::stop_source stop;
    stop.request_stop();
    // The result says whether to go on, as with the wait function above: false if stopped, true
    // once the time has passed. The hour would make the test hang if the stop were not noticed.
    EXPECT_FALSE(sleep_unless_stopped(std::chrono::hours(1), stop.get_token()));
    EXPECT_TRUE(sleep_unless_stopped(std::chrono::milliseconds(1), std::stop_source().get_token()));
}

} // namespace
} // namespace quill::delivery
