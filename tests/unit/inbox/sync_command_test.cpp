/*
 * Runs the sync_imap_accounts command on a test database and checks the counts in its answer, the
 * error text kept with an account and the follow-ups recorded afterwards. Accounts are written
 * straight into the tables, and the fixture registers the command and sets up the recorder before
 * each test. No mail server takes part: an account is disabled, absent, or held at the opening of
 * its credentials by a store that the test controls. With that store the last test makes two calls
 * overlap, so its order of start, wait, second call and release matters.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "database_command_test.h"
#include "inbox/sync_command.h"
#include "inbox_follow_ups.h"
#include "secrets/credentials.h"

using nlohmann::json;

namespace quill::inbox {
namespace {

using testing::kAutoRepliesEntry;
using testing::kContactsChangedEntry;

// A credential store whose first opening waits until the test lets it go, then fails: it holds a synchronisation
// inside its account without any server.
class HeldStore final : public secrets::CredentialStore {
  public:
    // Raises entered_ before it blocks, so wait_entered() cannot return until a caller is really
    // inside. The wait gives the mutex up, which lets wait_entered() and release() take it
    // meanwhile. The null entry with a text is the failed opening.
    secrets::OpenOutcome open_entry(std::string_view, std::string_view) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_; });
        return {nullptr, "the store is locked"};
    }
    // Waits on the flag, not on the notification alone, so it also returns when open_entry() was
    // reached before this call.
    void wait_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    // released_ stays set, so an opening after this one fails at once instead of blocking.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

class SyncCommand : public testing::DatabaseCommandTest {
  protected:
    // table_ and state_ come from the base fixture, so its set-up runs before they are used here.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_sync_commands(table_);
        recorder_ = std::make_unique<testing::FollowUpRecorder>(*state_);
    }
    // Writes the sending account and its IMAP row under the same id. imap_enabled fills the
    // enabled column, which decides whether a pass over all accounts takes the account up.
    void account(std::int64_t id, int imap_enabled) {
        auto db = storage::open_database(state_->database_path);
        db.prepare("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
                   "verification_recipient) VALUES (?1, 'Main', 'h', 587, 'starttls', 'u', 'm@shop.test', '')")
            .bind_all(id)
            .run();
        db.prepare("INSERT INTO imap_accounts (smtp_account_id, host, port, security, username, enabled) "
                   "VALUES (?1, '127.0.0.1', 9, 'tls', 'u', ?2)")
            .bind_all(id, imap_enabled)
            .run();
    }
    // Reads through a connection of its own, so it sees what the command has committed. The id
    // needs a row in imap_accounts, because the column is read straight after the step.
    std::string last_error(std::int64_t id) {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare("SELECT last_error FROM imap_accounts WHERE smtp_account_id = ?1");
        q.bind_all(id);
        q.step();
        return q.column<std::string>(0);
    }
    static json answer(std::int64_t synced, std::int64_t received, std::int64_t failed) {
        return {{"accountsSynced", synced}, {"messagesReceived", received}, {"failedAccounts", failed}};
    }

    std::unique_ptr<testing::FollowUpRecorder> recorder_;
};

// A null accountId asks for all accounts. The disabled one is then passed over without counting as
// failed, so all three counts are 0.
TEST_F(SyncCommand, NothingToSynchroniseStillRunsTheFollowUps) {
    account(1, 0);
    const json result = run_json("sync_imap_accounts", {{"accountId", nullptr}});
    EXPECT_EQ(result.dump(), answer(0, 0, 0).dump()); // the keys in this order
    EXPECT_EQ(recorder_->entries(), (std::vector<std::string>{kAutoRepliesEntry, kContactsChangedEntry}));
}

// Naming an account makes a disabled one a failure, unlike in a pass over all accounts. Id 77 has
// no row and is counted the same way. Both calls still run the follow-ups, hence the pair of
// entries twice.
TEST_F(SyncCommand, DisabledOrUnknownAccountCountsAsFailed) {
    account(1, 0);
    EXPECT_EQ(run_json("sync_imap_accounts", {{"accountId", 1}}), answer(0, 0, 1));
    EXPECT_EQ(last_error(1), "IMAP is not configured for this sending account.");
    EXPECT_EQ(run_json("sync_imap_accounts", {{"accountId", 77}}), answer(0, 0, 1));
    EXPECT_EQ(recorder_->entries(), (std::vector<std::string>{kAutoRepliesEntry, kContactsChangedEntry,
                                                              kAutoRepliesEntry, kContactsChangedEntry}));
}

// The 4 set here must not reach failedAccounts, which counts accounts alone, and the contacts
// entry must still follow the failed auto replies.
TEST_F(SyncCommand, FailingAutoRepliesDoNotChangeTheAnswer) {
    recorder_->auto_replies->fails = true;
    recorder_->auto_replies->failed = 4;
    EXPECT_EQ(run_json("sync_imap_accounts"), answer(0, 0, 0));
    EXPECT_EQ(recorder_->entries(), (std::vector<std::string>{kAutoRepliesEntry, kContactsChangedEntry}));
}

TEST_F(SyncCommand, WithoutAutoReplyEngineOrShellItStillAnswers) {
    state_->auto_replies = nullptr;
    state_->notifier = nullptr;
    state_->app_handle = nullptr;
    EXPECT_EQ(run_json("sync_imap_accounts"), answer(0, 0, 0));
}

// The entries are read once, at the end, so the empty list covers both refusals: the argument of
// the wrong type and the database failure.
TEST_F(SyncCommand, RefusalsAnswerASentenceAndSkipTheFollowUps) {
    try {
        run("sync_imap_accounts", {{"accountId", "one"}});
        ADD_FAILURE() << "a text account id was taken";
    } catch (const commands::InvalidArguments& e) {
        EXPECT_NE(e.sentence().find("accountId"), std::string::npos) << e.sentence();
    }
    // Without the table the accounts cannot be listed at all, so the command fails as a whole
    // instead of answering with a failed account.
    sql("DROP TABLE imap_accounts");
    const std::string failure = failure_of("sync_imap_accounts");
    EXPECT_EQ(failure.rfind("Unable to ", 0), 0u) << failure;
    EXPECT_TRUE(recorder_->entries().empty());
}

TEST_F(SyncCommand, AnAccountBeingSynchronisedIsRefusedOrSkipped) {
    account(1, 1);
    auto store = std::make_shared<HeldStore>();
    secrets::ScopedCredentialStore scoped(store);
    // std::launch::async is needed: a deferred call would not start before get(), and
    // wait_entered() would block for good.
    auto first = std::async(std::launch::async, [&] { return run_json("sync_imap_accounts", {{"accountId", 1}}); });
    // Until the first call is inside the store, the calls below could come before it has taken the
    // account.
    store->wait_entered();

    EXPECT_EQ(failure_of("sync_imap_accounts", {{"accountId", 1}}), "This IMAP account is already being synchronized.");
    // A pass over all accounts leaves the busy one alone: neither synchronised nor failed.
    EXPECT_EQ(run_json("sync_imap_accounts"), answer(0, 0, 0));
    // Has to come before get(), since the first call cannot end while the store holds it. The
    // opening then fails, which gives the one failed account.
    store->release();
    EXPECT_EQ(first.get(), answer(0, 0, 1));
    // The refused call set nothing going; the two passes that ran each did.
    EXPECT_EQ(recorder_->entries(), (std::vector<std::string>{kAutoRepliesEntry, kContactsChangedEntry,
                                                              kAutoRepliesEntry, kContactsChangedEntry}));
}

} // namespace
} // namespace quill::inbox
