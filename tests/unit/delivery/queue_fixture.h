// A database with one running campaign (7, on list 1) and two verified sending accounts (1 and 2), a connection
// on it, and a clock the test sets and whose sleeps return at once.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::delivery::testing {

// "2026-12-15 23:59:59" as a moment.
inline core::Moment at(std::string_view text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // sscanf needs a terminated string, which a string_view does not promise, hence the copy.
    std::sscanf(std::string(text).c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
    using namespace std::chrono;
    // The fields are taken as UTC with no time zone step: "2026-12-15 23:59:59" is that day's
    // midnight plus 86399 seconds.
    return sys_days{year{y} / month{static_cast<unsigned>(mo)} / day{static_cast<unsigned>(d)}} + hours{h} +
           minutes{mi} + seconds{s};
}

struct FakeClock {
    core::Moment now = at("2026-12-15 10:00:00");
    std::vector<std::chrono::milliseconds> sleeps;
    // Runs at each sleep, after it was recorded.
    std::function<void()> on_sleep;
};

class QueueFixture : public quill::testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        // Has to run first: the inserts and the database path below rely on what the base sets up.
        DatabaseCommandTest::SetUp();
        // Campaign 8 is running too, on list 2, which gets no contacts here. Deliveries go to
        // campaign 7 unless a test names another.
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'Customers'), (2, 'Other');"
            "INSERT INTO campaigns (id, name, subject, list_id, status) VALUES (7, 'Winter', 's', 1, 'running'),"
            " (8, 'Spring', 's', 2, 'running');"
            "INSERT INTO campaign_lists (campaign_id, list_id) VALUES (7, 1), (8, 2);"
            "INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,"
            " is_verified, default_limit) VALUES"
            " (1, 'A', 'smtp.a.test', 465, 'ssl', 'a', 'a@a.test', 'me@a.test', 1, 500),"
            " (2, 'B', 'smtp.b.test', 465, 'ssl', 'b', 'b@b.test', 'me@b.test', 1, 500)");
        // Opened after the rows are in, as the test's own connection for reading results back.
        db_.emplace(storage::open_database(state_->database_path));
    }
    void TearDown() override { db_.reset(); }

    core::Clock clock() {
        // Both functions reach into the fixture, so the clock must not outlive it. Sleeping does
        // not advance the time by itself; a test that wants this moves it in on_sleep.
        return core::Clock{[this] { return clock_->now; },
                           [this](std::chrono::milliseconds pause) {
                               clock_->sleeps.push_back(pause);
                               if (clock_->on_sleep) clock_->on_sleep();
                           }};
    }

    // A subscribed contact on list 1 with consent 'unknown'.
    void add_contact(std::int64_t id, const std::string& email) {
        // The values are pasted into the SQL text, so an address with a single quote would break
        // the statement.
        sql("INSERT INTO contacts (id, email, consent_source) VALUES (" + std::to_string(id) + ", '" + email +
            "', 'import'); INSERT INTO list_contacts (list_id, contact_id) VALUES (1, " + std::to_string(id) + ")");
    }
    void add_delivery(std::int64_t id, std::int64_t contact_id, const std::string& status,
                      const std::string& next_attempt_at = "NULL", std::int64_t campaign_id = 7) {
        // The status gets its quotes here, but next_attempt_at goes in as an SQL expression: pass
        // NULL, or a time that brings its own quotes. The account is set to 1 for each row, which
        // matters to tests that check whether a delivery was reassigned.
        sql("INSERT INTO deliveries (id, campaign_id, contact_id, status, next_attempt_at, smtp_account_id) VALUES (" +
            std::to_string(id) + ", " + std::to_string(campaign_id) + ", " + std::to_string(contact_id) + ", '" +
            status + "', " + next_attempt_at + ", 1)");
    }

    // The first column of the first row as text; "NULL" for NULL and for no row.
    std::string value(const std::string& query) {
        auto statement = db_->prepare(query);
        // The row has to be stepped to before its column can be tested, so the order of the two
        // conditions counts.
        if (!statement.step() || statement.is_null(0)) return "NULL";
        return statement.column<std::string>(0);
    }
    // The columns may be any SQL expression, such as status || ' ' || attempt_count. One NULL
    // operand turns such a joined text into NULL as a whole, and the result is then "NULL".
    std::string delivery(std::int64_t id, const std::string& columns) {
        return value("SELECT " + columns + " FROM deliveries WHERE id = " + std::to_string(id));
    }

    std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
    std::optional<storage::Connection> db_;
};

} // namespace quill::delivery::testing
