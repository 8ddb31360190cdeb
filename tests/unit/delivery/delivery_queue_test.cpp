/*
 * Checks how campaign deliveries move through the SQLite deliveries table: picked, claimed,
 * recorded, retried, suppressed or cancelled, and how a campaign pauses on a worker error. A
 * delivery is first selected with next_campaign_delivery, then claimed with mark_delivery_sending
 * or claim_delivery, and ends in record_delivery_result or schedule_delivery_retry. Selection does
 * not reserve a row, so the claim checks the status again. The tests share one fixture database
 * and a settable clock that reads 2026-12-15 10:00:00 until a test moves it, which is where the
 * expected timestamps come from. Results are mostly read back from the table as text joined with
 * '|'.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "commands/errors.h"
#include "core/clock.h"
#include "delivery/delivery_queue.h"
#include "queue_fixture.h"

namespace quill::delivery {
namespace {

using testing::at;

// Turns a thrown UserError into its sentence so that a test can compare it as text. Other
// exception types pass through and fail the test, and a step that does not throw gives "<no
// failure>", which no expected sentence equals.
std::string step_failure(const std::function<void()>& step) {
    try {
        step();
    } catch (const commands::UserError& e) {
        return e.sentence();
    }
    return "<no failure>";
}

TEST(DeliveryClockTexts, WriteSqliteFormAndSaturate) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* moment;
        std::int64_t seconds;
        const char* after;
    };
    // The third case crosses into a leap day: 23:00 on 28 February 2028 plus 7200 seconds is 01:00
    // on the 29th, not on 1 March. In the last two cases the moment plus the delay no longer fits
    // in 64 bits, so the limit has to be applied before adding; a wrapped sum would land in the
    // past.
    const Case cases[] = {
        {"2026-12-15 10:00:00", 300, "2026-12-15 10:05:00"},
        {"2026-12-15 23:59:59", 1, "2026-12-16 00:00:00"},
        {"2028-02-28 23:00:00", 7200, "2028-02-29 01:00:00"},
        // A retry is never due before the failure that caused it.
        {"2026-12-15 10:00:00", -60, "2026-12-15 10:00:00"},
        {"2026-12-15 10:00:00", kMax, "9999-12-31 23:59:59"},
        {"2026-12-15 10:00:00", kMax - 10, "9999-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.moment) + " + " + std::to_string(c.seconds));
        // Parsing and writing must be exact inverses, since the expected texts below are compared
        // character by character.
        EXPECT_EQ(core::timestamp_text(at(c.moment)), c.moment);
        EXPECT_EQ(core::timestamp_text_after(at(c.moment), c.seconds), c.after);
    }
    EXPECT_EQ(core::date_text(at("2026-12-15 23:59:59")), "2026-12-15");
    // Sub-second parts are dropped, never rounded up into the next second.
    EXPECT_EQ(core::timestamp_text(at("2026-12-15 23:59:59") + std::chrono::milliseconds(999)), "2026-12-15 23:59:59");
}

TEST(RetryDelay, DoublesFromFiveSecondsUpToFiveMinutes) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // The delay is 5 seconds doubled once per attempt: 5 attempts give 5 * 32 = 160, and 6 would
    // give 320, which the limit cuts to 300. A negative count is treated as 0. The counts 63, 64
    // and the largest integer guard against computing the doubling by a plain shift, which is
    // undefined in C++ from 64 bits on and overflows before that.
    const std::vector<std::pair<std::int64_t, std::int64_t>> cases = {{-1, 5},  {0, 5},    {1, 10},   {2, 20},
                                                                      {3, 40},  {4, 80},   {5, 160},  {6, 300},
                                                                      {7, 300}, {63, 300}, {64, 300}, {kMax, 300}};
    for (const auto& [attempts, delay] : cases)
        EXPECT_EQ(retry_delay_seconds(attempts), delay) << "after " << attempts << " attempts";
}

class DeliveryQueueTest : public testing::QueueFixture {
  protected:
    // Builds a new queue for each call, so nothing can be carried over in the object; what one
    // step leaves for the next has to be in the database.
    DeliveryQueue queue() { return DeliveryQueue(*db_, clock()); }
    // Gives only the id of the selected delivery, or nullopt when none is due. It does not claim
    // the row, so repeated calls can return the same id, but it is not a pure read: selection also
    // suppresses queued rows whose contact no longer qualifies.
    std::optional<std::int64_t> next_id(std::int64_t campaign_id = 7) {
        const auto job = queue().next_campaign_delivery(campaign_id);
        return job ? std::optional(job->delivery_id) : std::nullopt;
    }
};

TEST_F(DeliveryQueueTest, NextDeliveryTakesTheLowestDueRow) {
    for (int id = 1; id <= 4; ++id)
        add_contact(id, "c" + std::to_string(id) + "@example.test");
    // The time is a piece of SQL, not a plain value: either the bare word NULL or a timestamp
    // inside its own single quotes.
    struct Row {
        std::int64_t id;
        std::int64_t contact;
        const char* status;
        const char* next_attempt_at;
    };
    // The retrying count covers waiting retries as well as due ones, so it can be 1 while no
    // delivery is expected. A caller can thus tell a campaign that still waits from one with
    // nothing left.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        std::optional<std::int64_t> expected;
        std::int64_t retrying;
    };
    // Among due rows the lowest id wins, whatever the status or the due time. The due test
    // includes the current second: with the clock at 10:00:00, a retry set for 10:00:00 is handed
    // out and one set for 10:00:01 is not.
    const Case cases[] = {
        {"pending", {{9, 1, "pending", "NULL"}}, 9, 0},
        {"retrying without a time is due at once", {{9, 1, "retrying", "NULL"}}, 9, 1},
        {"retrying due this second", {{9, 1, "retrying", "'2026-12-15 10:00:00'"}}, 9, 1},
        {"retrying in the future waits but counts", {{9, 1, "retrying", "'2026-12-15 10:00:01'"}}, std::nullopt, 1},
        {"a due retry with a lower id goes first",
         {{5, 1, "retrying", "'2026-12-15 09:00:00'"}, {9, 2, "pending", "NULL"}},
         5,
         1},
        {"a pending row with a lower id goes first",
         {{3, 1, "pending", "NULL"}, {5, 2, "retrying", "'2026-12-15 09:00:00'"}},
         3,
         1},
        {"a waiting retry does not hold back a later pending row",
         {{3, 1, "retrying", "'2026-12-15 11:00:00'"}, {5, 2, "pending", "NULL"}},
         5,
         1},
        {"finished and claimed rows are never handed out",
         {{1, 1, "sending", "NULL"},
          {2, 2, "successful", "NULL"},
          {3, 3, "failed", "NULL"},
          {4, 4, "cancelled", "NULL"}},
         std::nullopt,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM deliveries");
        for (const auto& row : c.rows)
            add_delivery(row.id, row.contact, row.status, row.next_attempt_at);
        // Another campaign's due row never shows up here.
        add_delivery(1000, 1, "pending", "NULL", 8);
        // The row of campaign 8 has the highest id, so a missing campaign filter would show up
        // just in the cases that expect nullopt, where 1000 would come back instead.
        EXPECT_EQ(next_id(), c.expected);
        EXPECT_EQ(queue().count_retrying_deliveries(7), c.retrying);
    }
}

// Follows two contacts through selection to check what the job holds and how bad column contents
// are treated. Delivery 1 comes first because of its lower id; delivery 2 is reached once the
// first is marked successful.
TEST_F(DeliveryQueueTest, TheJobCarriesTheAttemptsSoFarAndTheContact) {
    add_contact(1, "ana@example.test");
    sql("UPDATE contacts SET first_name = 'Ana', display_name_custom = 1, custom_fields = '{\"plan\":\"gold\"}' "
        "WHERE id = 1");
    add_contact(2, "ben@example.test");
    sql("UPDATE contacts SET custom_fields = 'not json' WHERE id = 2");
    add_delivery(1, 1, "retrying");
    add_delivery(2, 2, "pending");
    sql("UPDATE deliveries SET attempt_count = 3 WHERE id = 1");

    const auto job = queue().next_campaign_delivery(7);
    ASSERT_TRUE(job);
    // The count is that of the attempts already made. Selection does not raise it; the claim does.
    EXPECT_EQ(job->attempt_count, 3);
    EXPECT_EQ(job->contact.id, 1);
    EXPECT_EQ(job->contact.email, "ana@example.test");
    EXPECT_EQ(job->contact.first_name, "Ana");
    EXPECT_TRUE(job->contact.display_name_custom);
    EXPECT_EQ(job->contact.custom_fields, nlohmann::json({{"plan", "gold"}}));

    // Custom values that are not JSON give a contact without them, not a failure.
    sql("UPDATE deliveries SET status = 'successful' WHERE id = 1");
    // Delivery 2 stays pending after this call, as selection does not claim, so the last step
    // below reaches the same contact again.
    const auto second = queue().next_campaign_delivery(7);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->contact.custom_fields.is_null());

    // A value of the wrong kind in a contact column is a read failure.
    sql("UPDATE contacts SET first_name = x'41' WHERE id = 2");
    // The literal x'41' stores a blob, and SQLite keeps it as one even in a text column, so the
    // type is what fails here and not the content. Looking for the prefix with rfind at position 0
    // tests only how the sentence begins and leaves the detail after the colon open.
    EXPECT_EQ(step_failure([&] {
                  queue().next_campaign_delivery(7);
              }).rfind("Unable to read the next campaign delivery: ", 0),
              0u);
}

// Eligibility is checked again at selection time, because a contact can change after its delivery
// was queued. One call has to do two things: mark the unfit row as suppressed and go on to the
// next row, instead of returning nothing.
TEST_F(DeliveryQueueTest, AContactThatNoLongerQualifiesIsSuppressedWhenReached) {
    struct Case {
        const char* name;
        const char* change; // to contact 1 or to the campaign
        bool suppressed;
    };
    // The last two cases set the limits of the check: a risky address is still sent to, and
    // leaving the list after queueing does not withdraw the delivery.
    const Case cases[] = {
        {"archived", "UPDATE contacts SET archived_at = '2026-12-14 08:00:00' WHERE id = 1", true},
        {"address emptied", "UPDATE contacts SET email = '' WHERE id = 1", true},
        {"found invalid", "UPDATE contacts SET verification_status = 'invalid' WHERE id = 1", true},
        {"found incomplete", "UPDATE contacts SET verification_status = 'incomplete' WHERE id = 1", true},
        {"unsubscribed", "UPDATE contacts SET status = 'unsubscribed' WHERE id = 1", true},
        {"opted out of an opt-in campaign",
         "UPDATE contacts SET consent = 'opt_out' WHERE id = 1; "
         "UPDATE campaigns SET recipient_consent_filter = 'opt_in' WHERE id = 7",
         true},
        {"found risky", "UPDATE contacts SET verification_status = 'risky' WHERE id = 1", false},
        {"taken off the campaign's list", "DELETE FROM list_contacts WHERE contact_id = 1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The contacts are created anew for each case so that no earlier change remains. The
        // campaign's consent filter is put back too, since the opt-in case alters the campaign and
        // not just the contact.
        sql("DELETE FROM deliveries; DELETE FROM list_contacts; DELETE FROM contacts;"
            "UPDATE campaigns SET recipient_consent_filter = 'all' WHERE id = 7");
        add_contact(1, "ana@example.test");
        add_contact(2, "ben@example.test");
        // The row under test has the lower id and is a retry, so it is reached first and the check
        // is shown to cover retries as well as pending rows.
        add_delivery(1, 1, "retrying");
        add_delivery(2, 2, "pending");
        sql(c.change);

        EXPECT_EQ(next_id(), c.suppressed ? 2 : 1);
        const std::string expected =
            c.suppressed ? "suppressed|Contact became ineligible before delivery|contact_ineligible|NULL" : "retrying";
        // In SQL, joining with NULL makes the whole text NULL, hence the ifnull around the time
        // that suppression leaves empty. For a contact that still qualifies the status alone is
        // compared, and it must still be retrying.
        EXPECT_EQ(delivery(1, c.suppressed ? "status || '|' || provider_response || '|' || error_category || '|' || "
                                             "ifnull(next_attempt_at, 'NULL')"
                                           : "status"),
                  expected);
    }
}

// All four contacts are archived, yet only the pending delivery becomes suppressed. Rows that
// already have a final status keep it, so the history of what was sent or failed is not rewritten.
TEST_F(DeliveryQueueTest, OnlyQueuedRowsOfAnIneligibleContactChange) {
    add_contact(1, "ana@example.test");
    add_contact(2, "ben@example.test");
    add_contact(3, "cy@example.test");
    add_contact(4, "di@example.test");
    add_delivery(1, 1, "successful");
    add_delivery(2, 2, "failed");
    add_delivery(3, 3, "cancelled");
    add_delivery(4, 4, "pending");
    sql("UPDATE contacts SET archived_at = '2026-12-14 08:00:00'");
    EXPECT_EQ(next_id(), std::nullopt);
    // The inner query sorts by id before the statuses are joined, so the positions in the text
    // match deliveries 1 to 4.
    EXPECT_EQ(value("SELECT group_concat(status, ',') FROM (SELECT status FROM deliveries ORDER BY id)"),
              "successful,failed,cancelled,suppressed");
}

// The check takes a campaign and an address as text; no contact is added here. A global entry
// applies to the campaign regardless of lists, while a list entry counts only if its list belongs
// to the campaign, which is why list 1 blocks and list 2 does not.
TEST_F(DeliveryQueueTest, SuppressionMatchesAddressAndTheCampaignsLists) {
    sql("INSERT INTO suppressions (email, scope, list_id, reason) VALUES"
        " ('Ana@Example.TEST', 'global', NULL, 'manual'),"
        " ('ben@example.test', 'list', 1, 'manual'),"
        " ('cy@example.test', 'list', 2, 'manual'),"
        " ('élan@example.test', 'global', NULL, 'manual')");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ana@example.test", true},   // ASCII case does not matter
        {"ben@example.test", true},   // on the campaign's list
        {"cy@example.test", false},   // on another list
        {"dee@example.test", false},  // not suppressed
        {"ÉLAN@example.test", false}, // only ASCII letters fold
        {"élan@EXAMPLE.test", true},
    };
    for (const auto& [address, suppressed] : cases)
        EXPECT_EQ(queue().is_suppressed_for_campaign(7, address), suppressed) << address;
}

// Only pending and retrying rows can be claimed. This condition is what keeps two workers, or a
// worker and a cancel, from both acting on one delivery, so the return value must be checked
// before anything is sent.
TEST_F(DeliveryQueueTest, TheClaimTakesOnlyAQueuedDelivery) {
    add_contact(1, "ana@example.test");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"pending", true}, {"retrying", true},    {"sending", false},   {"successful", false},
        {"failed", false}, {"suppressed", false}, {"cancelled", false},
    };
    const std::string columns = "status || '|' || smtp_account_id || '|' || attempt_count || '|' || "
                                "ifnull(last_attempt_at, '-') || '|' || ifnull(next_attempt_at, '-') || '|' || "
                                "provider_response || '|' || error_category";
    for (const auto& [status, claimed] : cases) {
        SCOPED_TRACE(status);
        sql("DELETE FROM deliveries");
        add_delivery(1, 1, status, "'2026-12-15 09:00:00'");
        // Leftovers of an earlier attempt are planted so that the claim can be seen to clear them.
        sql("UPDATE deliveries SET attempt_count = 2, provider_response = 'earlier', error_category = "
            "'transient_smtp'");
        const std::string before = delivery(1, columns);
        EXPECT_EQ(queue().mark_delivery_sending(1, 2), claimed);
        // A won claim stores account 2, raises the attempts from 2 to 3, sets the last attempt to
        // the clock's time and empties the next attempt, the response and the category. A refused
        // claim must leave these columns exactly as they were.
        EXPECT_EQ(delivery(1, columns), claimed ? "sending|2|3|2026-12-15 10:00:00|-||" : before);
    }
}

// Here the claim also takes a proposed message id and returns the one to use, or nullopt if the
// row was not claimable. Callers must use the returned id and not the one they proposed, because a
// retry keeps the id of its first attempt.
TEST_F(DeliveryQueueTest, AClaimSettlesTheMessageIdInTheSameStatement) {
    add_contact(1, "ana@example.test");
    add_delivery(1, 1, "pending");
    // The first attempt stores the new id; a later one (a retry) keeps it; a blank stored id counts as none.
    EXPECT_EQ(queue().claim_delivery(1, 2, "first@x.test"), "first@x.test");
    // A won claim leaves the row in sending, which cannot be claimed again, so the status is set
    // back before each further claim.
    sql("UPDATE deliveries SET status = 'retrying'");
    EXPECT_EQ(queue().claim_delivery(1, 1, "second@x.test"), "first@x.test");
    sql("UPDATE deliveries SET status = 'pending', outbound_message_id = ' \t'");
    EXPECT_EQ(queue().claim_delivery(1, 1, "third@x.test"), "third@x.test");
    // Three claims were won, so the count is 3, although the id was replaced only once.
    EXPECT_EQ(delivery(1, "status || '|' || attempt_count || '|' || outbound_message_id"), "sending|3|third@x.test");
    // A claim that is lost stores nothing.
    sql("UPDATE deliveries SET status = 'cancelled', outbound_message_id = ''");
    EXPECT_EQ(queue().claim_delivery(1, 1, "fourth@x.test"), std::nullopt);
    EXPECT_EQ(delivery(1, "outbound_message_id"), "");
}

// Covers the gap between selecting a delivery and claiming it. If the status changes in between,
// the claim must return false and the attempt count must stay 0, as nothing was tried.
TEST_F(DeliveryQueueTest, ACancelOrStopBetweenSelectionAndClaimSendsNothing) {
    add_contact(1, "ana@example.test");
    add_contact(2, "ben@example.test");
    add_delivery(1, 1, "pending");
    add_delivery(2, 2, "pending");
    struct Case {
        std::int64_t delivery;
        const char* meanwhile; // another connection, as the user's command or the mailbox sync
        const char* left;
    };
    // The order matters. The first case cancels both pending rows of campaign 7, and delivery 1
    // then stays cancelled, so that in the second case delivery 2 is the lowest one due.
    const Case cases[] = {
        {1, "UPDATE deliveries SET status = 'cancelled' WHERE campaign_id = 7 AND status = 'pending'", "cancelled|0"},
        {2, "UPDATE deliveries SET status = 'suppressed' WHERE contact_id = 2 AND status = 'pending'", "suppressed|0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        // Needed for the second case, where delivery 2 was cancelled along with delivery 1 by the
        // first.
        sql("UPDATE deliveries SET status = 'pending' WHERE id = " + std::to_string(c.delivery));
        const auto job = queue().next_campaign_delivery(7);
        ASSERT_TRUE(job);
        ASSERT_EQ(job->delivery_id, c.delivery);
        // The temporary connection commits its change and closes at the end of this statement, so
        // the claim below meets the new status and no open lock.
        storage::open_database(state_->database_path).exec(c.meanwhile);
        EXPECT_FALSE(queue().mark_delivery_sending(job->delivery_id, 1));
        EXPECT_EQ(delivery(c.delivery, "status || '|' || attempt_count"), c.left);
    }
}

TEST_F(DeliveryQueueTest, RecordingAnOutcome) {
    add_contact(1, "ana@example.test");
    struct Case {
        const char* from;
        DeliveryResult result;
        const char* expected; // status|account|response|category|sent_at|next_attempt_at
    };
    // Without an account in the result, the stored account 1 is kept; otherwise the result's
    // account replaces it. Each accepted outcome clears the next attempt time, and a success also
    // sets the sent time. For the cancelled row with a failed result nothing changes: account 1
    // and the old 09:00:00 remain.
    const Case cases[] = {
        {"sending",
         {"successful", 2, "SMTP relay accepted the message (250 OK).", ""},
         "successful|2|SMTP relay accepted the message (250 OK).||2026-12-15 10:00:00|-"},
        {"sending",
         {"failed", std::nullopt, "550 no such user", "permanent_smtp"},
         "failed|1|550 no such user|permanent_smtp|-|-"},
        {"pending",
         {"suppressed", std::nullopt, "Skipped by suppression list", "suppression"},
         "suppressed|1|Skipped by suppression list|suppression|-|-"},
        // The user's cancel stands against every outcome but a message that did leave.
        {"cancelled", {"failed", 2, "550 no such user", "permanent_smtp"}, "cancelled|1|||-|2026-12-15 09:00:00"},
        {"cancelled",
         {"successful", 2, "SMTP relay accepted the message (250 OK).", ""},
         "successful|2|SMTP relay accepted the message (250 OK).||2026-12-15 10:00:00|-"},
    };
    const std::string columns = "status || '|' || smtp_account_id || '|' || provider_response || '|' || "
                                "error_category || '|' || ifnull(sent_at, '-') || '|' || ifnull(next_attempt_at, '-')";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.result.status);
        sql("DELETE FROM deliveries");
        add_delivery(1, 1, c.from, "'2026-12-15 09:00:00'");
        queue().record_delivery_result(1, c.result);
        EXPECT_EQ(delivery(1, columns), c.expected);
    }
}

// A connection without a busy timeout, so that a held write lock refuses at once.
class BusyDatabase : public DeliveryQueueTest {
  protected:
    // The rows are written first, since the open transaction of the blocker would refuse them
    // afterwards. BEGIN IMMEDIATE takes SQLite's write lock at once, without waiting for a first
    // write.
    void SetUp() override {
        DeliveryQueueTest::SetUp();
        add_contact(1, "ana@example.test");
        add_delivery(1, 1, "sending");
        impatient_.emplace(state_->database_path, SQLITE_OPEN_READWRITE);
        blocker_.emplace(storage::open_database(state_->database_path));
        blocker_->exec("BEGIN IMMEDIATE");
    }
    // A test may already have ended the transaction with COMMIT, and a ROLLBACK without one is an
    // error in SQLite, hence the check. Both connections are closed before the base class cleans
    // up.
    void TearDown() override {
        if (blocker_->in_transaction()) blocker_->exec("ROLLBACK");
        blocker_.reset();
        impatient_.reset();
        DeliveryQueueTest::TearDown();
    }
    DeliveryQueue impatient_queue() { return DeliveryQueue(*impatient_, clock()); }

    // Optional so that SetUp can open the connections and TearDown can close them at a chosen
    // moment.
    std::optional<storage::Connection> impatient_;
    std::optional<storage::Connection> blocker_;
};

const DeliveryResult kSent{"successful", 1, "SMTP relay accepted the message (250 OK).", ""};

TEST_F(BusyDatabase, ASuccessIsRecordedOnceTheDatabaseFreesUp) {
    // The clock's sleep hook is the only way to act in the middle of the call. The first try fails
    // and waits 250 ms, the second fails and waits 500 ms, during which the lock is released, and
    // the third try succeeds.
    clock_->on_sleep = [this] {
        if (clock_->sleeps.size() == 2) blocker_->exec("COMMIT");
    };
    impatient_queue().record_delivery_result(1, kSent);
    EXPECT_EQ(clock_->sleeps,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(500)}));
    EXPECT_EQ(delivery(1, "status"), "successful");
}

// The lock is held throughout, so the waits double from 250 to 1000 ms, 1750 ms in all, before the
// error reaches the caller. The number of waits is limited so that a stuck database cannot hold
// the worker forever.
TEST_F(BusyDatabase, ASuccessGivesUpAfterAFewTries) {
    EXPECT_EQ(step_failure([&] { impatient_queue().record_delivery_result(1, kSent); }),
              "Unable to update the delivery result: database is locked");
    EXPECT_EQ(clock_->sleeps,
              (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250), std::chrono::milliseconds(500),
                                                      std::chrono::milliseconds(1000)}));
}

// A failed result is given up at the first refusal, without a single wait; the patience shown
// above belongs to successes.
TEST_F(BusyDatabase, OtherOutcomesAreNotRetried) {
    EXPECT_EQ(step_failure([&] {
                  impatient_queue().record_delivery_result(1, {"failed", 1, "550 no such user", "permanent_smtp"});
              }),
              "Unable to update the delivery result: database is locked");
    EXPECT_TRUE(clock_->sleeps.empty());
}

TEST_F(DeliveryQueueTest, ARetryIsDueAfterItsDelay) {
    add_contact(1, "ana@example.test");
    add_delivery(1, 1, "pending");
    ASSERT_TRUE(queue().mark_delivery_sending(1, 2));
    queue().schedule_delivery_retry(1, 2, "421 try later", 300);
    // The attempt count is still 1, raised by the claim and not by scheduling, so an attempt is
    // not counted twice. The due time is the clock's 10:00:00 plus 300 seconds, and the method
    // itself fills in the transient_smtp category.
    EXPECT_EQ(delivery(1, "status || '|' || smtp_account_id || '|' || attempt_count || '|' || provider_response || "
                          "'|' || error_category || '|' || next_attempt_at || '|' || updated_at"),
              "retrying|2|1|421 try later|transient_smtp|2026-12-15 10:05:00|2026-12-15 10:00:00");

    // One second before the due time the row still waits, and at exactly 10:05:00 it is handed
    // out.
    clock_->now = at("2026-12-15 10:04:59");
    EXPECT_EQ(next_id(), std::nullopt);
    clock_->now = at("2026-12-15 10:05:00");
    EXPECT_EQ(next_id(), 1);

    // A delay beyond any calendar keeps the delivery waiting instead of wrapping into the past.
    queue().schedule_delivery_retry(1, 2, "421 try later", std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(delivery(1, "next_attempt_at"), "9999-12-31 23:59:59");
    EXPECT_EQ(next_id(), std::nullopt);

    // A delivery the user cancelled during the attempt stays cancelled.
    sql("UPDATE deliveries SET status = 'cancelled', next_attempt_at = NULL WHERE id = 1");
    queue().schedule_delivery_retry(1, 2, "421 try later", 5);
    EXPECT_EQ(delivery(1, "status || '|' || ifnull(next_attempt_at, '-')"), "cancelled|-");
}

// The return value tells whether this call did the pausing. Only a running campaign changes and
// gets an event; a campaign that the user paused, cancelled or finished in the meantime keeps its
// status.
TEST_F(DeliveryQueueTest, AFailedCampaignPausesOnlyWhileRunning) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"running", true}, {"paused", false}, {"cancelled", false}, {"completed", false}, {"scheduled", false}};
    for (const auto& [status, paused] : cases) {
        SCOPED_TRACE(status);
        // Events of the previous round are removed, since the check below joins the whole table.
        sql("DELETE FROM campaign_events; UPDATE campaigns SET status = '" + status + "' WHERE id = 7");
        EXPECT_EQ(queue().pause_failed_campaign(7, "Unable to read SMTP rotation: disk I/O error"), paused);
        EXPECT_EQ(value("SELECT status FROM campaigns WHERE id = 7"), paused ? "paused" : status);
        // With no events group_concat yields SQL NULL, which the fixture returns as the text
        // "NULL".
        EXPECT_EQ(value("SELECT group_concat(event_type || '|' || detail || '|' || created_at) FROM campaign_events"),
                  paused ? "worker_error|Unable to read SMTP rotation: disk I/O error|2026-12-15 10:00:00" : "NULL");
    }
}

// The trigger makes the event insert fail after the status has changed. The error is reported, but
// the pause must survive it, so the two writes may not share a transaction that is rolled back as
// a whole.
TEST_F(DeliveryQueueTest, AFailingEventLeavesTheCampaignPaused) {
    sql("CREATE TRIGGER refuse_events BEFORE INSERT ON campaign_events BEGIN SELECT RAISE(ABORT, 'no events'); END");
    EXPECT_EQ(step_failure([&] { queue().pause_failed_campaign(7, "boom"); }),
              "Unable to record the campaign event: no events");
    EXPECT_EQ(value("SELECT status FROM campaigns WHERE id = 7"), "paused");
}

} // namespace
} // namespace quill::delivery
