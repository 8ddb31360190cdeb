#include "core/dashboard.h"

#include <gtest/gtest.h>

#include "commands/json_writer.h"
#include "schema_listing.h"
#include "temp_folder.h"

namespace quill::core {
namespace {

class Dashboard : public ::testing::Test {
  protected:
    Dashboard() { state.database_path = storage::init_database(dir.path()); }

    void exec(const std::string& sql) {
        auto db = storage::open_database(state.database_path);
        db.exec(sql);
    }
    std::string summary() { return commands::to_json_text(dashboard_summary(state)); }

    quill::testing::TempFolder dir;
    AppState state;
};

TEST_F(Dashboard, EmptyDatabaseAnswersZeros) {
    EXPECT_EQ(summary(), R"({"smtpAccounts":0,"verifiedSmtpAccounts":0,"emailLists":0,"activeContacts":0,)"
                         R"("draftCampaigns":0,"runningCampaigns":0,"sentThisMonth":0})");
}

TEST_F(Dashboard, CountsOnlyWhatEachFieldNames) {
    exec(R"(
INSERT INTO smtp_accounts (name, host, port, security, username, from_email, verification_recipient, is_active,
    is_verified) VALUES
    ('a', 'h', 465, 'tls', 'u', 'a@x.test', 'a@x.test', 1, 1),
    ('b', 'h', 465, 'tls', 'u', 'b@x.test', 'b@x.test', 0, 1),
    ('c', 'h', 465, 'tls', 'u', 'c@x.test', 'c@x.test', 1, 0);
INSERT INTO email_lists (name) VALUES ('one'), ('two');
INSERT INTO contacts (email, consent, verification_status, status, archived_at, consent_source) VALUES
    ('ok1@x.test', 'unknown', 'unknown', 'subscribed', NULL, 'test'),
    ('ok2@x.test', 'opt_in', 'valid', 'subscribed', NULL, 'test'),
    ('ok3@x.test', 'opt_in', 'risky', 'subscribed', NULL, 'test'),
    ('', 'opt_in', 'valid', 'subscribed', NULL, 'test'),
    ('bad1@x.test', 'opt_in', 'invalid', 'subscribed', NULL, 'test'),
    ('bad2@x.test', 'opt_in', 'incomplete', 'subscribed', NULL, 'test'),
    ('gone@x.test', 'opt_in', 'valid', 'subscribed', '2026-01-01 00:00:00', 'test'),
    ('out@x.test', 'opt_out', 'valid', 'subscribed', NULL, 'test'),
    ('unsub@x.test', 'opt_in', 'valid', 'unsubscribed', NULL, 'test');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 2), (2, 2);
INSERT INTO campaigns (name, subject, list_id, status) VALUES
    ('d1', 's', 1, 'draft'), ('d2', 's', 1, 'draft'), ('r', 's', 1, 'running'), ('p', 's', 1, 'paused'),
    ('sc', 's', 1, 'scheduled'), ('co', 's', 1, 'completed');
)");
    EXPECT_EQ(summary(), R"({"smtpAccounts":3,"verifiedSmtpAccounts":2,"emailLists":2,"activeContacts":3,)"
                         R"("draftCampaigns":2,"runningCampaigns":1,"sentThisMonth":0})");
}

// The month starts at 00:00:00 UTC on day 1; stamps are UTC texts, so the boundary is exact to the second.
TEST_F(Dashboard, SentThisMonthTurnsAtMidnightUtc) {
    exec(R"(
INSERT INTO smtp_accounts (name, host, port, security, username, from_email, verification_recipient)
    VALUES ('a', 'h', 465, 'tls', 'u', 'a@x.test', 'a@x.test');
INSERT INTO email_lists (name) VALUES ('one');
INSERT INTO campaigns (name, subject, list_id, status) VALUES ('c', 's', 1, 'running');
INSERT INTO contacts (email, consent_source) VALUES ('1@x.test', 't'), ('2@x.test', 't'), ('3@x.test', 't'),
    ('4@x.test', 't'), ('5@x.test', 't');
INSERT INTO deliveries (campaign_id, contact_id, smtp_account_id, status, sent_at) VALUES
    (1, 1, 1, 'successful', datetime('now', 'start of month')),
    (1, 2, 1, 'successful', datetime('now', 'start of month', '-1 second')),
    (1, 3, 1, 'failed', datetime('now', 'start of month')),
    (1, 4, 1, 'successful', datetime('now')),
    (1, 5, 1, 'pending', NULL);
INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, smtp_account_id, recipient,
    status, sent_at) VALUES
    ('s', 'k', '1', '1', 1, 'r@x.test', 'successful', datetime('now', 'start of month')),
    ('s', 'k', '2', '2', 1, 'r@x.test', 'failed', datetime('now')),
    ('s', 'k', '3', '3', 1, 'r@x.test', 'successful', datetime('now', 'start of month', '-1 second'));
)");
    EXPECT_EQ(dashboard_summary(state).sent_this_month, 3);
}

} // namespace
} // namespace quill::core
