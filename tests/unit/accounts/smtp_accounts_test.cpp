/*
 * Checks how SMTP accounts are read back: the list with its counts for today, the read of one
 * account by id, and the sentences both give when reading fails. Rows are inserted with plain SQL,
 * which lets the tests place sending times around the UTC day boundary and store values of the
 * wrong type. Some checks call the C++ functions directly to look at typed fields; others go
 * through the command table to see the JSON or the failure a caller receives.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "accounts/commands.h"
#include "accounts/smtp_accounts.h"
#include "commands/command_table.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::accounts {
namespace {

class SmtpAccountList : public testing::DatabaseCommandTest {
  protected:
    // The base set-up must run first; the account commands are then added to its table, without
    // which a call by name would find none of them.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
    }

    std::string call(const std::string& name) { return run(name); }

    // Account `id` with one campaign, list and as many contacts as the deliveries need.
    void add_account(int id, const std::string& created_at, int is_active = 1) {
        // Values are pasted into the statement as they are, which suits the fixed texts used here.
        // The id also appears in the name, so a read can be matched to its account.
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, is_active, "
            "verification_recipient, created_at) VALUES (" +
            std::to_string(id) + ", 'Account " + std::to_string(id) +
            "', 'smtp.example.com', 587, 'starttls', "
            "'user', 'sender@example.com', " +
            std::to_string(is_active) + ", 'owner@example.com', '" + created_at + "')");
    }
    // The status is quoted but sent_at_sql is inserted as an SQL expression, so it may be NULL or
    // datetime('now'). Campaign 1 must exist before the first call. Raising contacts_ gives each
    // delivery its own contact with a fresh id and address.
    void add_delivery(int account_id, const std::string& status, const std::string& sent_at_sql) {
        const auto contact = std::to_string(++contacts_);
        sql("INSERT INTO contacts (id, email, consent_source) VALUES (" + contact + ", 'c" + contact +
            "@example.com', 'form')");
        sql("INSERT INTO deliveries (campaign_id, contact_id, smtp_account_id, status, sent_at) VALUES (1, " + contact +
            ", " + std::to_string(account_id) + ", '" + status + "', " + sent_at_sql + ")");
    }
    int contacts_ = 0;
};

TEST_F(SmtpAccountList, AnEmptyTableAnswersAnEmptyArray) {
    EXPECT_EQ(call("list_smtp_accounts"), "[]");
}

TEST_F(SmtpAccountList, CountsTodayInUtcAndListsNewestFirst) {
    add_account(1, "2024-01-01 10:00:00");
    // The 7 is deliberate: it is checked below that a flag other than 0 or 1 still reads as true.
    add_account(2, "2025-06-01 10:00:00", 7);
    add_account(3, "2023-01-01 10:00:00");
    sql("INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');"
        "INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'Launch', 'Hello', 1)");
    // Campaign deliveries: only successful ones sent on today's UTC date count.
    add_delivery(1, "successful", "datetime('now', 'start of day')");
    add_delivery(1, "successful", "datetime('now')");
    // One second before midnight UTC belongs to yesterday, the closest miss on the early side.
    add_delivery(1, "successful", "datetime('now', 'start of day', '-1 second')");
    add_delivery(1, "failed", "datetime('now')");
    add_delivery(1, "pending", "NULL");
    add_delivery(1, "successful", "NULL");
    // A text with an offset is judged by its UTC date: 22:30 at -02:00 yesterday is 00:30 UTC today.
    add_delivery(1, "successful", "strftime('%Y-%m-%dT22:30:00-02:00', 'now', '-1 day')");
    // And from the other side: 01:30 at +05:00 tomorrow is 20:30 UTC today.
    add_delivery(1, "successful", "strftime('%Y-%m-%dT01:30:00+05:00', 'now', '+1 day')");
    // Midnight at the start of tomorrow is the closest miss on the late side: a count of
    // everything since today's midnight would wrongly take it in.
    add_delivery(2, "successful", "datetime('now', '+1 day', 'start of day')");
    // Usage events: every kind counts; yesterday's does not.
    sql("INSERT INTO smtp_usage_events (smtp_account_id, usage_type, created_at) VALUES "
        "(1, 'test', datetime('now')), (1, 'verification', datetime('now')), (1, 'individual', datetime('now')), "
        "(1, 'test', datetime('now', '-1 day')), (2, 'test', datetime('now'))");
    // Sibling-product sends: successful ones of today only.
    sql("INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, smtp_account_id, "
        "recipient, status, sent_at) VALUES "
        "('vantrell', 'invoice', 'a', '1', 1, 'x@example.com', 'successful', datetime('now')), "
        "('vantrell', 'invoice', 'b', '2', 1, 'x@example.com', 'failed', datetime('now')), "
        "('vantrell', 'invoice', 'c', '3', 1, 'x@example.com', 'successful', datetime('now', '-2 days')), "
        "('vantrell', 'invoice', 'd', '4', 1, 'x@example.com', 'successful', NULL)");
    // Fills account 2 with a code hash and an expiry whose texts are easy to search for, so the
    // JSON check below can show they are left out.
    sql("UPDATE smtp_accounts SET last_tested_at = '2025-06-02 08:00:00', verification_code_hash = 'abc', "
        "verification_expires_at = '2099-01-01T00:00:00+00:00' WHERE id = 2");

    const auto listed = list_smtp_accounts(*state_);
    ASSERT_EQ(listed.size(), 3u);
    // The order follows the creation time, 2025, 2024, 2023, and gives ids 2, 1, 3. Sorting by id
    // in either direction would fail.
    EXPECT_EQ(listed[0].id, 2);
    EXPECT_EQ(listed[1].id, 1);
    EXPECT_EQ(listed[2].id, 3);

    // The four are midnight today, now and the two texts with offsets. Yesterday's last second,
    // the failed one, the pending one and the successful one without a time are left out.
    EXPECT_EQ(listed[1].campaign_sent_today, 4);
    EXPECT_EQ(listed[1].test_sent_today, 3);
    EXPECT_EQ(listed[1].vantrell_sent_today, 1);
    // The total is the sum of the three kinds: 4 campaign, 3 usage events and 1 integration
    // delivery make 8.
    EXPECT_EQ(listed[1].sent_today, 8);
    EXPECT_EQ(listed[0].campaign_sent_today, 0);
    EXPECT_EQ(listed[0].test_sent_today, 1);
    EXPECT_EQ(listed[0].sent_today, 1);
    EXPECT_EQ(listed[2].sent_today, 0);
    EXPECT_TRUE(listed[0].is_active); // any non-zero value

    // The JSON form: the pending code, its expiry and updated_at never leave; a missing test time is null.
    const auto json = nlohmann::json::parse(call("list_smtp_accounts"));
    // Pins the number of fields, so a field newly added to the JSON form fails here and has to be
    // considered.
    EXPECT_EQ(json[0].size(), 20u);
    EXPECT_EQ(json[0]["lastTestedAt"], "2025-06-02 08:00:00");
    EXPECT_TRUE(json[2]["lastTestedAt"].is_null());
    EXPECT_EQ(json[2]["createdAt"], "2023-01-01 10:00:00");
    // Searches the whole text, so the hash would be found under whatever key it appeared.
    EXPECT_EQ(json.dump().find("abc"), std::string::npos);
    EXPECT_EQ(json.dump().find("2099"), std::string::npos);
}

TEST_F(SmtpAccountList, ReadByIdAnswersOneAccountOrTheReadSentence) {
    add_account(4, "2024-01-01 10:00:00", 0);
    const auto account = read_smtp_account(state_->database_path, 4);
    EXPECT_EQ(account.name, "Account 4");
    EXPECT_EQ(account.port, 587);
    EXPECT_FALSE(account.is_active);
    EXPECT_FALSE(account.is_verified);
    // ADD_FAILURE records the failure without leaving the test. An exception of another type is
    // not caught here and fails the test as well.
    try {
        read_smtp_account(state_->database_path, 99);
        ADD_FAILURE() << "an unknown id was read";
    } catch (const commands::UserError& e) {
        // rfind with position 0 can match only at the start, which makes this a prefix test; the
        // cause that follows is left open.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to read the SMTP account: ", 0), 0u) << e.what();
    }
}

TEST_F(SmtpAccountList, AStoredValueOfTheWrongTypeFailsTheReadInsteadOfReadingAsZero) {
    add_account(4, "2024-01-01 10:00:00");
    // One assignment to put into the UPDATE, and the ending that both failure sentences share.
    struct Case {
        const char* set;
        const char* cause;
    };
    // SQLite converts a value to the column's type only where that loses nothing: 'abc' stays
    // text, 0.5 and 2.5 stay real, and a blob is never converted. Such values can therefore really
    // sit in these columns, and reading them with a plain conversion would give 0 or a cut-off
    // number.
    for (const Case& c : {Case{"port = 'abc'", "column port holds text where an integer is expected"},
                          Case{"is_active = 'yes'", "column is_active holds text where an integer is expected"},
                          Case{"is_verified = 0.5", "column is_verified holds a real where an integer is expected"},
                          Case{"default_limit = 2.5", "column default_limit holds a real where an integer is expected"},
                          Case{"last_tested_at = x'01'", "column last_tested_at holds a blob where text is expected"},
                          Case{"host = x'00'", "column host holds a blob where text is expected"}}) {
        sql(std::string("UPDATE smtp_accounts SET ") + c.set + " WHERE id = 4");
        // The list and the single read name the same cause and differ in their opening, "an"
        // against "the" SMTP account.
        EXPECT_EQ(failure_of("list_smtp_accounts"), std::string("Unable to read an SMTP account: ") + c.cause);
        try {
            read_smtp_account(state_->database_path, 4);
            ADD_FAILURE() << c.set;
        } catch (const commands::UserError& e) {
            EXPECT_EQ(e.what(), std::string("Unable to read the SMTP account: ") + c.cause);
        }
        // A fresh row clears the bad value; otherwise the next round could report the previous
        // column.
        sql("DELETE FROM smtp_accounts WHERE id = 4");
        add_account(4, "2024-01-01 10:00:00");
    }
    // A text the column's affinity turns into an integer is an integer, and a null last test is allowed.
    sql("UPDATE smtp_accounts SET port = '465', last_tested_at = NULL WHERE id = 4");
    // '465' can be converted without loss, so the column holds the integer 465 and the read
    // succeeds.
    EXPECT_EQ(read_smtp_account(state_->database_path, 4).port, 465);
}

TEST_F(SmtpAccountList, StorageFailuresAreTheListSentences) {
    // A table the counts need is gone: the statement cannot be prepared.
    sql("DROP TABLE smtp_daily_usage");
    // One missing table fails the whole list, even with no accounts stored; it does not come back
    // empty or with zero counts.
    try {
        call("list_smtp_accounts");
        ADD_FAILURE() << "the list answered without its table";
    } catch (const commands::UserError& e) {
        EXPECT_STREQ(e.what(), "Unable to prepare the SMTP account list: no such table: smtp_daily_usage");
    }
}

} // namespace
} // namespace quill::accounts
