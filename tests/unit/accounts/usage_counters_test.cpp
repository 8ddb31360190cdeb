// The send counters against the rows they stand for: after every step of random histories (campaign, test and
// sibling-product sends, one-off sends, failures, retries, deletes, times on both sides of midnight UTC, times
// that go back), each account's counts of a day and each campaign's count per account equal the COUNTs of the
// daily usage rule and of the rotation.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>

#include "accounts/daily_usage.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::accounts {
namespace {

// Times on both sides of two midnights, unreadable texts and none at all.
constexpr std::array<const char*, 9> kTimes = {
    "'2026-12-14 23:59:59'", "'2026-12-15 00:00:00'",       "'2026-12-15 12:00:00'", "'2026-12-15 23:59:59'",
    "'2026-12-16 00:00:00'", "'2026-12-15T23:30:00-01:00'", "'not a time'",          "NULL",
    "'2026-12-16 00:00:01'"};
// "successful" stands twice among the seven, so a uniform pick gives the one counted status 2
// times in 7 and rows enter and leave the counts more often.
constexpr std::array<const char*, 7> kDeliveryStatuses = {"pending",    "sending", "retrying", "successful",
                                                          "successful", "failed",  "cancelled"};

// Each test gets a database file of its own, built by SetUp(). step() makes one random change
// through db_, and mismatches() then compares, inside SQL, the stored counters with fresh COUNTs
// over the same rows, so no expected number is worked out in C++.
class UsageCounters : public ::testing::Test {
  protected:
    // The ids set here are the ranges step() draws from: contacts 1 to 4, accounts 1 to 3, list 1.
    // No step deletes these rows, so only the campaigns need putting back. Widen the any() ranges
    // in step() together with these rows.
    void SetUp() override {
        path_ = storage::init_database(folder_.path());
        db_.emplace(storage::open_database(path_));
        db_->exec("INSERT INTO email_lists (id, name) VALUES (1, 'L');"
                  "INSERT INTO contacts (id, email, consent_source) VALUES (1, 'a@x.test', 's'), (2, 'b@x.test', 's'),"
                  " (3, 'c@x.test', 's'), (4, 'd@x.test', 's');"
                  "INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email,"
                  " verification_recipient) VALUES (1, 'A', 'h', 465, 'ssl', 'u', 'a@a.test', 'a@a.test'),"
                  " (2, 'B', 'h', 465, 'ssl', 'u', 'b@b.test', 'b@b.test'),"
                  " (3, 'C', 'h', 465, 'ssl', 'u', 'c@c.test', 'c@c.test')");
        add_campaigns();
    }
    // OR IGNORE leaves a campaign that still exists as it is, deliveries included, and brings back
    // only a deleted one. It runs after every step so that the next delivery insert, which names
    // campaign 1 or 2, finds its campaign.
    void add_campaigns() {
        db_->exec("INSERT OR IGNORE INTO campaigns (id, name, subject, list_id) VALUES (1, 'One', 's', 1),"
                  " (2, 'Two', 's', 1)");
    }

    // Reads the first column of the first row, so the query must yield a row, as a bare COUNT(*)
    // does even on an empty table.
    std::int64_t number(const std::string& sql) {
        auto query = db_->prepare(sql);
        query.step();
        return query.column<std::int64_t>(0);
    }
    // Both bounds of the distribution are inclusive, hence size() - 1; an empty container would
    // wrap that to a huge index. The "NULL" entry of kTimes is the SQL keyword as text, not a null
    // pointer, so turning it into a std::string is fine.
    template <class Items> std::string pick(const Items& items) {
        return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(random_)];
    }
    // Both ends are included, and the number comes back as text ready to be joined into a
    // statement.
    std::string any(int low, int high) { return std::to_string(std::uniform_int_distribution<>(low, high)(random_)); }
    // A first draw of 0 to 3 gives NULL one time in four; otherwise a second draw names account 1,
    // 2 or 3. A delivery with no account must count for none.
    std::string account() { return any(0, 3) == "0" ? "NULL" : any(1, 3); }
    // A row id that may or may not exist.
    std::string row_of(const std::string& table) { return "(SELECT id FROM " + table + " ORDER BY random() LIMIT 1)"; }

    // One random change, as the program's writers (and the user's deletes) make them.
    void step() {
        // Only SQL text is made here; SQLite's own random() picks the row when the statement runs,
        // apart from random_. On an empty table the subquery is NULL, "id = NULL" matches nothing,
        // and the statement changes no row.
        const auto delivery = row_of("deliveries");
        // All thirteen statements are built on each call, though one runs, so adding or changing
        // any entry shifts the later draws from random_ and with them the whole history of a seed.
        const std::string steps[] = {
            // A queued row, or one a sibling writer saved already finished.
            "INSERT OR IGNORE INTO deliveries (campaign_id, contact_id, smtp_account_id, status, sent_at) VALUES (" +
                any(1, 2) + ", " + any(1, 4) + ", " + account() + ", '" + pick(kDeliveryStatuses) + "', " +
                pick(kTimes) + ")",
            // Claim, result, retry: the sending loop's updates.
            "UPDATE deliveries SET status = 'sending', smtp_account_id = " + account() + " WHERE id = " + delivery,
            "UPDATE deliveries SET status = 'successful', sent_at = " + pick(kTimes) + " WHERE id = " + delivery,
            "UPDATE deliveries SET status = '" + pick(kDeliveryStatuses) + "' WHERE id = " + delivery,
            "UPDATE deliveries SET sent_at = " + pick(kTimes) + ", smtp_account_id = " + account() +
                " WHERE id = " + delivery,
            "DELETE FROM deliveries WHERE id = " + delivery,
            "INSERT INTO smtp_usage_events (smtp_account_id, usage_type, created_at) VALUES (" + any(1, 3) + ", '" +
                pick(std::array{"test", "verification", "individual"}) + "', " +
                pick(std::array{kTimes[0], kTimes[1], kTimes[3], kTimes[4], kTimes[5], kTimes[6]}) + ")",
            "UPDATE smtp_usage_events SET created_at = " + pick(std::array{kTimes[0], kTimes[2], kTimes[4]}) +
                ", smtp_account_id = " + any(1, 3) + " WHERE id = " + row_of("smtp_usage_events"),
            "DELETE FROM smtp_usage_events WHERE id = " + row_of("smtp_usage_events"),
            "INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, smtp_account_id,"
            " recipient, status, sent_at) VALUES ('" +
                pick(std::array{"vantrell", "vantrell", "other"}) + "', 'k', 's', '1', " + any(1, 3) + ", 'r', '" +
                pick(std::array{"successful", "failed"}) + "', " + pick(kTimes) + ")",
            "UPDATE integration_deliveries SET status = '" + pick(std::array{"successful", "failed"}) +
                "', sent_at = " + pick(kTimes) + " WHERE id = " + row_of("integration_deliveries"),
            "DELETE FROM integration_deliveries WHERE id = " + row_of("integration_deliveries"),
            // A deleted campaign takes its deliveries along; it comes back empty.
            "DELETE FROM campaigns WHERE id = " + any(1, 2),
        };
        const auto& chosen = steps[std::uniform_int_distribution<std::size_t>(0, std::size(steps) - 1)(random_)];
        db_->exec(chosen);
        add_campaigns();
        // A copy is needed, as steps ends with this call while the failure message is written
        // later.
        last_step_ = chosen;
    }

    // One line per account and day, and per campaign and account, where a counter differs from its COUNT.
    std::string mismatches() {
        // The counter expressions are the production SQL, given a.id and d.day as column names, so
        // one text serves all rows and is built once. Account 4 has no row and must read 0
        // everywhere. '2026-12-15T23:30:00-01:00' is 00:30 UTC on the 16th and belongs to that
        // day; 'not a time' has a NULL date and belongs to none, yet still counts per campaign,
        // where no date is asked for. COALESCE turns a missing row into 0, since NULL <> count
        // would hide the difference.
        static const std::string sql =
            "WITH ids(id) AS (VALUES (1), (2), (3), (4)), days(day) AS (VALUES ('2026-12-14'), ('2026-12-15'), "
            "('2026-12-16')), daily AS (SELECT a.id AS aid, d.day AS day, " +
            campaign_sent_today_sql("a.id", "d.day") + " AS campaign_counter, " + test_sent_today_sql("a.id", "d.day") +
            " AS test_counter, " + vantrell_sent_today_sql("a.id", "d.day") + " AS sibling_counter, " +
            sent_today_sql("a.id", "d.day") +
            " AS sent_counter, (SELECT COUNT(*) FROM deliveries x WHERE x.smtp_account_id = a.id AND x.status = "
            "'successful' AND date(x.sent_at) = d.day) AS campaign_count, (SELECT COUNT(*) FROM smtp_usage_events x "
            "WHERE x.smtp_account_id = a.id AND date(x.created_at) = d.day) AS test_count, (SELECT COUNT(*) FROM "
            "integration_deliveries x WHERE x.smtp_account_id = a.id AND x.source_app = 'vantrell' AND x.status = "
            "'successful' AND date(x.sent_at) = d.day) AS sibling_count FROM ids a CROSS JOIN days d), "
            "per_campaign AS (SELECT c.id AS cid, a.id AS aid, COALESCE((SELECT successful FROM "
            "campaign_account_sends s WHERE s.campaign_id = c.id AND s.smtp_account_id = a.id), 0) AS counter, "
            "(SELECT COUNT(*) FROM deliveries x WHERE x.campaign_id = c.id AND x.smtp_account_id = a.id AND "
            "x.status = 'successful') AS count FROM ids c CROSS JOIN ids a WHERE c.id <= 2) "
            "SELECT group_concat(line, '; ') FROM (SELECT 'account ' || aid || ' on ' || day || ': ' || "
            "campaign_counter || '/' || campaign_count || ' ' || test_counter || '/' || test_count || ' ' || "
            "sibling_counter || '/' || sibling_count || ' ' || sent_counter AS line FROM daily WHERE "
            "campaign_counter <> campaign_count OR test_counter <> test_count OR sibling_counter <> sibling_count OR "
            "sent_counter <> campaign_count + test_count + sibling_count UNION ALL SELECT 'campaign ' || cid || "
            "' account ' || aid || ': ' || counter || '/' || count FROM per_campaign WHERE counter <> count)";
        auto query = db_->prepare(sql);
        query.step();
        // group_concat over no lines is NULL, which here means that everything agrees.
        return query.is_null(0) ? "" : query.column<std::string>(0);
    }
    // ASSERT_EQ leaves only this helper, not the test that called it, so a loop around it has to
    // ask HasFatalFailure() itself.
    void expect_counts_match() { ASSERT_EQ(mismatches(), "") << "after " << last_step_; }

    // Members are destroyed in reverse order, so db_ goes before the folder that holds its file.
    quill::testing::TempFolder folder_{"counters"};
    std::filesystem::path path_;
    // Optional because the file must be initialised before it can be opened, and because a test
    // may drop the connection and open a new one.
    std::optional<storage::Connection> db_;
    std::mt19937 random_;
    std::string last_step_ = "the start";
};

// Twelve seeds of 150 steps make 1800 comparisons on one database file.
TEST_F(UsageCounters, EqualTheRulesCountsAfterEveryStepOfRandomHistories) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        random_.seed(seed);
        // The counter tables are not cleared by hand: these bulk deletes have to bring them back
        // to zero themselves, or the first check of the next seed reports what was left over.
        db_->exec("DELETE FROM deliveries; DELETE FROM smtp_usage_events; DELETE FROM integration_deliveries");
        for (int i = 0; i < 150; ++i) {
            step();
            expect_counts_match();
            // Without this the loop would go on after a mismatch and bury the step that caused it
            // under later ones.
            if (HasFatalFailure()) return;
        }
    }
}

TEST_F(UsageCounters, AFileWithoutTheirTriggersGetsThemRebuiltFromItsRows) {
    random_.seed(99);
    for (int i = 0; i < 200; ++i)
        step();
    // As on a file from before the counters, or one whose table rebuild dropped its triggers.
    db_->exec("DROP TRIGGER usage_counter_delivery_insert; DELETE FROM smtp_daily_usage;"
              "UPDATE campaign_account_sends SET successful = 99");
    // Order matters: this test's own connection is given up first, then the idle ones are closed,
    // and only then is the file initialised again and reopened.
    db_.reset();
    storage::close_idle_connections();
    storage::init_database(folder_.path());
    db_.emplace(storage::open_database(path_));
    last_step_ = "the rebuild";
    expect_counts_match();
    // Every trigger with the prefix is counted, not just the dropped one, so a trigger added or
    // removed in the schema changes this number.
    EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'usage_counter_%'"), 12);
    // One more change checks that the counters also keep up from the rebuilt state, beyond having
    // been filled once.
    step();
    expect_counts_match();
}

} // namespace
} // namespace quill::accounts
