// The history row as work claim, retry record and listing, on a real database file.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "autoreply/commands.h"
#include "autoreply/history.h"
#include "autoreply/history_listing.h"
#include "autoreply_fixture.h"

namespace quill::autoreply {
namespace {

// Runs the history functions against a real database file and reads the rows back with SQL. A
// message is claimed with an attempt number, and its row then ends as sent, skipped or failed, or
// is claimed again as the next attempt. The fixture's helpers rewrite the stored times instead of
// waiting, so an old claim or a due retry is reached at once. Plain tables of values then check
// the retry delay, the attempt cap and the error kinds, and the last tests list the same rows
// through the command.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Without an action the status serves as both, so "processing" gives action "processing". The
// fallback reads w.status and not the parameter, which has been moved from by then.
AutoReplyHistoryWrite write_of(std::string status, std::string action = "") {
    AutoReplyHistoryWrite w;
    w.mode = "rule";
    w.rule_id = 7;
    w.status = std::move(status);
    w.action = action.empty() ? w.status : std::move(action);
    w.reply_subject = "Re: Question";
    w.reply_body = "Thanks";
    w.detail = "Preparing auto reply";
    w.attachment_names = {"terms.pdf"};
    return w;
}

class HistoryTest : public AutoReplyDatabaseTest {
  protected:
    std::string row(std::int64_t id) {
        return value("SELECT status || '/' || error_kind || '/' || attempt_count || '/' || detail FROM "
                     "auto_reply_history WHERE incoming_email_id = " +
                     std::to_string(id))
            .value_or("<none>");
    }
    // Moves the claim of a message back by `seconds`.
    void age_claim(std::int64_t id, int seconds) {
        // The new time is counted from now and not from the stored time, so two calls do not add
        // up.
        sql("UPDATE auto_reply_history SET processing_started_at = datetime('now', '-" + std::to_string(seconds) +
            " seconds') WHERE incoming_email_id = " + std::to_string(id));
    }
    // Only the due time changes. Status and error kind stay, so a permanent failure can be given a
    // due time too.
    void make_retry_due(std::int64_t id) {
        sql("UPDATE auto_reply_history SET next_attempt_at = datetime('now', '-1 seconds') WHERE incoming_email_id = " +
            std::to_string(id));
    }
    // Seconds from now to the next attempt.
    std::int64_t retry_in(std::int64_t id) {
        // julianday counts in days, hence the factor 86400. The rounding comes before the cast
        // because the cast cuts off the fraction, and 29.9999 would become 29.
        return number("SELECT CAST(round((julianday(next_attempt_at) - julianday('now')) * 86400) AS INTEGER) "
                      "FROM auto_reply_history WHERE incoming_email_id = " +
                      std::to_string(id));
    }
    // Reduces the returned attempt number to whether the claim was won. The default cap of 4
    // stands for three retries after the first attempt.
    bool claim(const PendingMessage& m, std::int64_t cap = 4) {
        return claim_auto_reply_message(state_->database_path, m, write_of("processing"), cap).has_value();
    }
    // The words of the error decide between transient and permanent, so a test picks the branch by
    // the text it passes.
    void fail(const PendingMessage& m, const std::string& error, std::int64_t cap = 4) {
        record_auto_reply_failure(state_->database_path, m, "rule", is_transient_error(error), cap);
    }
};

TEST_F(HistoryTest, OfTwoConnectionsClaimingTogetherExactlyOneHoldsEachMessage) {
    std::vector<PendingMessage> messages;
    for (int id = 1; id <= 40; ++id)
        messages.push_back(message(id));
    // The ids run from 1 to 40 and index the array directly, so slot 0 stays unused. Both threads
    // add to the counters, so they have to be atomic.
    std::atomic<int> wins[41] = {};
    auto pass = [&] {
        for (const auto& m : messages)
            if (claim(m)) ++wins[m.id];
    };
    // Both threads walk the list in the same order, which makes them meet at the same messages. A
    // count of 2 would mean a claim held twice, and 0 one that neither got.
    std::thread first(pass), second(pass);
    first.join();
    second.join();
    for (int id = 1; id <= 40; ++id)
        EXPECT_EQ(wins[id].load(), 1) << id;
}

TEST_F(HistoryTest, AFreshClaimIsRefusedAndAnAbandonedOneTakenOverAsTheNextAttempt) {
    const auto m = message(1);
    ASSERT_TRUE(claim(m));
    EXPECT_EQ(row(1), "processing//1/Preparing auto reply");
    // 290 seconds is ten short of the five-minute limit, which leaves a slow run some room before
    // the claim really expires.
    age_claim(1, 4 * 60 + 50);
    EXPECT_FALSE(claim(m));
    EXPECT_EQ(row(1), "processing//1/Preparing auto reply");
    age_claim(1, 5 * 60);
    // The claim returns the attempt number it holds, here 2, because the takeover counts the
    // abandoned attempt as used.
    EXPECT_EQ(claim_auto_reply_message(state_->database_path, m, write_of("processing"), 4), 2);
    EXPECT_EQ(row(1), "processing//2/Preparing auto reply");

    // The first pass, whose claim was taken over, learns it before it sends.
    EXPECT_FALSE(refresh_auto_reply_claim(state_->database_path, 1, 1));
    // The attempt number tells the holders of one row apart: 1 has lost it and 2 still holds it.
    // An id without a row is refused as well.
    EXPECT_TRUE(refresh_auto_reply_claim(state_->database_path, 1, 2));
    EXPECT_FALSE(refresh_auto_reply_claim(state_->database_path, 99, 1));
}

TEST_F(HistoryTest, TransientFailuresBackOffUntilTheAttemptCapMakesThemPermanent) {
    const auto m = message(1);
    const std::string error = "Unable to reach the server: Connection reset.";
    // Each delay doubles the one before. The fourth failure has none, as it reaches the cap of 4.
    const std::int64_t delays[] = {30, 60, 120};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(claim(m)) << attempt;
        fail(m, error);
        EXPECT_EQ(row(1), "failed/transient/" + std::to_string(attempt) + "/" + error);
        // The tolerance of two seconds covers the time between the two statements and the whole
        // seconds in which SQLite's datetime stores the due time.
        EXPECT_NEAR(retry_in(1), delays[attempt - 1], 2) << attempt;
        EXPECT_FALSE(claim(m)) << "not due yet";
        make_retry_due(1);
    }
    ASSERT_TRUE(claim(m));
    fail(m, error);
    // The attempt count has reached the cap, so a text that was transient three times is now
    // stored as permanent, with the reason added to the message.
    EXPECT_EQ(row(1), "failed/permanent/4/" + error + " Retry limit reached after 4 attempts.");
    EXPECT_FALSE(value("SELECT next_attempt_at FROM auto_reply_history").has_value());
    // A due time alone does not reopen the row: the claim is refused because the failure is
    // permanent.
    make_retry_due(1);
    EXPECT_FALSE(claim(m));
}

TEST_F(HistoryTest, FailuresWithoutClaimOrAttemptsLeftArePermanentAtOnce) {
    // A single attempt allowed, and the failure came before any claim: the row is made and settled in one call.
    fail(message(1), "Request TIMED OUT", 1);
    // Recording the failure creates the row with attempt 1, which already equals the cap of 1, so
    // even a time-out is final.
    EXPECT_EQ(row(1), "failed/permanent/1/Request TIMED OUT Retry limit reached after 1 attempts.");
    const auto second = message(2);
    fail(second, "The matched rule has an empty reply message.");
    // One of four attempts is used, so the limit is not the cause and no sentence about it is
    // added.
    EXPECT_EQ(row(2), "failed/permanent/1/The matched rule has an empty reply message.");
    EXPECT_FALSE(claim(second));
}

TEST_F(HistoryTest, RecordOverwritesOnlyFailedOrAbandonedRowsAndSentAtIsSetOnce) {
    const auto m = message(1);
    const auto db = state_->database_path;
    ASSERT_TRUE(claim(m));
    // The claim is fresh, so a record from elsewhere must not replace it. The update in the next
    // step has no such guard and writes over the row.
    EXPECT_FALSE(record_auto_reply_history(db, m, write_of("skipped", "skip")));
    update_auto_reply_history(db, 1, write_of("sent", "reply"));
    const auto first_sent = value("SELECT sent_at FROM auto_reply_history");
    ASSERT_TRUE(first_sent.has_value());
    // A date that no run could produce makes a second write of sent_at visible, even one within
    // the same second.
    sql("UPDATE auto_reply_history SET sent_at = '2020-01-01 00:00:00'");
    update_auto_reply_history(db, 1, write_of("sent_with_warning", "reply"));
    EXPECT_EQ(value("SELECT sent_at FROM auto_reply_history"), "2020-01-01 00:00:00");
    EXPECT_FALSE(record_auto_reply_history(db, m, write_of("skipped", "skip")));
    EXPECT_EQ(row(1), "sent_with_warning//1/Preparing auto reply");

    const auto other = message(2);
    // No claim comes first, so this call creates the failed row with one attempt and a due time.
    fail(other, "network down");
    ASSERT_EQ(value("SELECT error_kind FROM auto_reply_history WHERE incoming_email_id = 2"), "transient");
    auto skip = write_of("skipped", "skip");
    skip.detail = "Auto-Submitted message";
    EXPECT_TRUE(record_auto_reply_history(db, other, skip));
    // Overwriting the failure clears its error kind but keeps the attempt count of 1.
    EXPECT_EQ(row(2), "skipped//1/Auto-Submitted message");
    // A due time left behind would belong to a failure that no longer exists.
    EXPECT_FALSE(value("SELECT next_attempt_at FROM auto_reply_history WHERE incoming_email_id = 2").has_value());

    EXPECT_TRUE(record_auto_reply_history(db, message(3), write_of("sent", "reply")));
    // A row that record creates itself has attempt count 0, since no claim was made for it.
    EXPECT_EQ(row(3), "sent//0/Preparing auto reply");
    EXPECT_TRUE(value("SELECT sent_at FROM auto_reply_history WHERE incoming_email_id = 3").has_value());
}

TEST_F(HistoryTest, AMessageAnsweredInThisRunIsNeverClaimedAgain) {
    const auto m = message(1);
    remember_answered_message(state_->database_path, 1);
    EXPECT_TRUE(was_answered(state_->database_path, 1));
    // The memory is kept by database path and id together, so the same id in another database is
    // not affected.
    EXPECT_FALSE(was_answered(state_->database_path / "other", 1));
    EXPECT_FALSE(claim(m));
    // The refusal comes before anything is written, so not even a claim row appears.
    EXPECT_EQ(row(1), "<none>");
}

TEST(HistoryRules, RetryDelayAttemptCapAndErrorKinds) {
    // The delay is 30 seconds doubled for each attempt after the first and held at 3600: attempt 7
    // gives 30 * 64 = 1920, and attempt 8 would give 3840. Counts below 1 are treated as 1, and
    // the largest count must not overflow on the way to the limit.
    const std::pair<std::int64_t, std::int64_t> delays[] = {{-5, 30},  {0, 30},   {1, 30},    {2, 60},
                                                            {3, 120},  {4, 240},  {5, 480},   {6, 960},
                                                            {7, 1920}, {8, 3600}, {17, 3600}, {kMax, 3600}};
    for (const auto& [attempts, seconds] : delays)
        EXPECT_EQ(retry_delay_seconds(attempts), seconds) << attempts;
    // The cap is the retries plus the first attempt and at least 1. At the largest value adding
    // one would overflow, so it stays there.
    const std::pair<std::int64_t, std::int64_t> caps[] = {{3, 4}, {0, 1}, {-2, 1}, {kMax, kMax}};
    for (const auto& [retries, cap] : caps)
        EXPECT_EQ(attempt_cap(retries), cap) << retries;

    const std::pair<const char*, bool> words[] = {
        {"Request TIMED OUT", true},
        {"Service temporarily unavailable", true},
        {"429 Too Many Requests", true},
        {"Please try again", true},
        {"No usable off-hours reply language is configured.", false},
        {"The matched rule has an empty reply message.", false},
        // Only A-Z fold: the Kelvin sign is no "k".
        {"NETWOR\u212A down", false},
    };
    for (const auto& [text, transient] : words) {
        const AutoReplyError e = is_transient_error(text);
        EXPECT_EQ(e.transient(), transient) << text;
        // The case folding is for the comparison only, and the message keeps its own letters.
        EXPECT_EQ(e.message(), text);
    }
    // An operation that knows its failure may pass later wins over the words; the words still count without it.
    EXPECT_TRUE(auto_reply_error("AI provider request failed (502): <html>Bad gateway</html>", true).transient());
    EXPECT_FALSE(auto_reply_error("SMTP delivery failed: 550 no such user", false).transient());
    EXPECT_TRUE(auto_reply_error("connection refused", false).transient());
    // 408, 429 and the whole range from 500 to 599 count as transient. 499 and 600 below mark its
    // two edges.
    for (const int status : {408, 429, 500, 502, 529, 599})
        EXPECT_TRUE(is_transient_http_status(status)) << status;
    for (const int status : {200, 400, 401, 404, 499, 600})
        EXPECT_FALSE(is_transient_http_status(status)) << status;
}

class HistoryListingTest : public HistoryTest {
  protected:
    void SetUp() override {
        HistoryTest::SetUp();
        register_commands(table_);
    }
};

TEST_F(HistoryListingTest, ListsNewestFirstWithWorkerNamesAndReadableAttachmentNames) {
    sql("INSERT INTO auto_reply_agents (id, name, prompt) VALUES (3, 'Helper', 'p')");
    sql("INSERT INTO auto_reply_rules (id, name) VALUES (7, 'Prices')");
    for (int id = 1; id <= 4; ++id)
        message(id);
    // Each row covers one source of the worker name: an agent, a rule, an agent id without an
    // agent, and neither. The attachment columns range from a valid list to text that is not JSON.
    sql("INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, agent_id, rule_id, sender_email, "
        "action, status, attachment_names_json, sent_at) VALUES "
        "(1, 1, 'ai', 3, NULL, 'a@x.org', 'reply', 'sent', '[\"a.pdf\",\"b.pdf\"]', '2026-01-01 10:00:00'), "
        "(2, 1, 'rule', NULL, 7, 'b@x.org', 'skip', 'skipped', 'not json', NULL), "
        "(3, 1, 'ai', 99, NULL, 'c@x.org', 'skip', 'skipped', '[1]', NULL), "
        "(4, 1, 'off', NULL, NULL, 'd@x.org', 'skip', 'skipped', '[]', NULL)");
    // A limit of null is accepted like a missing one, so all four rows come back.
    const auto listed = run_json("list_auto_reply_history", {{"limit", nullptr}});
    ASSERT_EQ(listed.size(), 4u);
    // The four rows are inserted by one statement, and the highest id comes first: index 0 is
    // message 4 and index 3 is message 1.
    EXPECT_EQ(listed[0]["incomingEmailId"], 4);
    EXPECT_EQ(listed[0]["workerName"], "");
    EXPECT_EQ(listed[1]["workerName"], "") << "a deleted agent";
    // The stored [1] is valid JSON but holds no text, so it is listed as empty instead of failing
    // the whole listing.
    EXPECT_EQ(listed[1]["attachmentNames"], nlohmann::json::array());
    EXPECT_EQ(listed[2]["workerName"], "Prices");
    EXPECT_EQ(listed[2]["attachmentNames"], nlohmann::json::array());
    EXPECT_EQ(listed[3]["workerName"], "Helper");
    EXPECT_EQ(listed[3]["accountName"], "Main");
    EXPECT_EQ(listed[3]["attachmentNames"], nlohmann::json::array({"a.pdf", "b.pdf"}));
    EXPECT_EQ(listed[3]["sentAt"], "2026-01-01 10:00:00");
    EXPECT_TRUE(listed[0]["sentAt"].is_null());
    EXPECT_FALSE(listed[0].contains("replyBody"));
}

TEST_F(HistoryListingTest, TheLimitIsBroughtIntoOneTo2000) {
    // Makes 2001 messages, one more than the upper limit, so that a listing of 2000 proves the cap
    // and not a lack of rows.
    sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001) "
        "INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) SELECT i, 1, i, 'x' FROM n");
    sql("INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, sender_email, action, status) "
        "SELECT id, 1, 'rule', 'a@x.org', 'skip', 'skipped' FROM incoming_emails");
    // A missing limit means 500. Values below 1 become 1, so zero does not mean "all".
    const std::pair<nlohmann::json, std::size_t> cases[] = {{nlohmann::json::object(), 500},
                                                            {{{"limit", 0}}, 1},
                                                            {{{"limit", -4}}, 1},
                                                            {{{"limit", 10000}}, 2000},
                                                            {{{"limit", 3}}, 3}};
    for (const auto& [arguments, size] : cases)
        EXPECT_EQ(run_json("list_auto_reply_history", arguments).size(), size) << arguments.dump();
}

TEST(HistoryLimit, IsBroughtIntoRange) {
    EXPECT_EQ(history_limit(std::nullopt), 500);
    EXPECT_EQ(history_limit(0), 1);
    EXPECT_EQ(history_limit(-5), 1);
    EXPECT_EQ(history_limit(20), 20);
    EXPECT_EQ(history_limit(5000), 2000);
}

} // namespace
} // namespace quill::autoreply
