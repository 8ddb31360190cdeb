// Stopping the queued campaign mail of a contact that may no longer receive it, and the contact-sync pass that
// follows a change.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "contacts/follow_ups.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using FollowUps = testing::DatabaseCommandTest;

// Contact 1 has one delivery in each of four states and contact 2 has one pending. Only rows 1 and
// 2 meet both conditions, contact and state, so the call returns 2. A delivery already in sending
// is left alone.
TEST_F(FollowUps, StoppingQueuedMailTouchesOnlyPendingAndRetryingDeliveries) {
    sql(R"SQL(
INSERT INTO contacts (id, email, consent_source) VALUES (1, 'a@x.com', 't'), (2, 'b@x.com', 't');
INSERT INTO email_lists (id, name) VALUES (1, 'L');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5)
INSERT INTO campaigns (id, name, subject, list_id) SELECT i, 'C' || i, 'S', 1 FROM n;
INSERT INTO deliveries (id, campaign_id, contact_id, status, next_attempt_at) VALUES
    (1, 1, 1, 'pending', '2030-01-01 00:00:00'), (2, 2, 1, 'retrying', '2030-01-01 00:00:00'),
    (3, 3, 1, 'sending', NULL), (4, 4, 1, 'successful', NULL), (5, 5, 2, 'pending', '2030-01-01 00:00:00');
)SQL");
    auto db = storage::open_database(state_->database_path);
    EXPECT_EQ(suppress_pending_deliveries_for_contact(db, 1, DeliveryStopCause::contact_archived), 2);
    // A contact without deliveries gives 0, not an error. Running before the rows are read, this
    // call would also show up below if it touched another contact's mail.
    EXPECT_EQ(suppress_pending_deliveries_for_contact(db, 99, DeliveryStopCause::contact_deleted), 0);
    // The IS NULL test comes back as 1 or 0, so the last figure of each line tells whether the
    // next attempt was cleared: 1 for the stopped rows, 0 for row 5, which keeps its 2030 time.
    auto rows = db.prepare("SELECT id, status, provider_response, error_category, next_attempt_at IS NULL "
                           "FROM deliveries ORDER BY id");
    std::vector<std::string> seen;
    while (rows.step())
        seen.push_back(std::to_string(rows.column<std::int64_t>(0)) + " " + rows.column<std::string>(1) + " " +
                       rows.column<std::string>(2) + " " + rows.column<std::string>(3) + " " +
                       std::to_string(rows.column<std::int64_t>(4)));
    // Three spaces in a row mean that both the response and the category are empty texts between
    // their separators.
    const std::vector<std::string> expected = {"1 suppressed Contact archived before delivery contact_archived 1",
                                               "2 suppressed Contact archived before delivery contact_archived 1",
                                               "3 sending   1", "4 successful   1", "5 pending   0"};
    EXPECT_EQ(seen, expected);
}

TEST_F(FollowUps, TheContactSyncPassAfterAChangeRunsInTheBackgroundAndRequestsMadeMeanwhileShareOnePass) {
    std::promise<void> first_began;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> passes{0};
    std::thread::id pass_thread;
    // The pass captures locals by reference, so it must have finished and been removed before the
    // test returns.
    set_contact_sync_pass([&](const std::filesystem::path&) {
        // The increment yields the old value, so only the first pass sees 0 and blocks; a later
        // one returns at once.
        if (passes++ == 0) {
            // This plain variable is written before the promise is set and read after the wait on
            // it, which orders the two threads.
            pass_thread = std::this_thread::get_id();
            first_began.set_value();
            released.wait();
        }
        return records::ContactSyncRunResult{};
    });
    run_contact_sync_quietly(state_->database_path);
    first_began.get_future().wait();
    EXPECT_NE(pass_thread, std::this_thread::get_id());
    // The first pass is still running: these three wait for one pass after it.
    for (int i = 0; i < 3; ++i)
        run_contact_sync_quietly(state_->database_path);
    // The release must come before the wait: the first pass is blocked on it, and waiting first
    // would never end.
    release.set_value();
    wait_for_contact_sync_follow_ups();
    // Four requests give two passes: the one that was running and one shared by the three made
    // meanwhile.
    EXPECT_EQ(passes, 2);
    set_contact_sync_pass(nullptr);
}

} // namespace
} // namespace quill::contacts
