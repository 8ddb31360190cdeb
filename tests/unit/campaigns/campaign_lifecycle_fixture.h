// A campaign ready to start: campaign 1 "Spring offer", reviewed after a test send, sending to list 1 (three
// contacts) through account 1 (active, verified, 100 a day, campaign limit 500). Sending tasks start on a runner
// whose task ends at once; notices go to a recording notifier.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "campaigns/commands.h"
#include "core/notifier.h"
#include "database_command_test.h"
#include "delivery/campaign_tasks.h"
#include "delivery/worker_registry.h"
#include "recording_ports.h"
#include "storage/database.h"

namespace quill::campaigns::testing {

using Pairs = std::vector<std::pair<std::string, std::string>>;

class CampaignLifecycle : public quill::testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        seed();
    }
    void TearDown() override { state_->campaign_tasks->stop(); }

    // The same starting point on a new database, for each case of a table.
    void fresh_campaign() {
        state_->campaign_tasks->stop();
        folders_.push_back(std::make_unique<quill::testing::TempFolder>("campaign-case"));
        state_->database_path = storage::init_database(folders_.back()->path());
        seed();
    }

    void add_contact(int id, int list) {
        const std::string n = std::to_string(id);
        sql("INSERT INTO contacts (id, email, consent_source) VALUES (" + n + ", 'c" + n +
            "@example.com', 'form'); INSERT INTO list_contacts (list_id, contact_id) VALUES (" + std::to_string(list) +
            ", " + n + ")");
    }

    // The first column of the first row of `query`, as text ("NULL" for NULL).
    std::string scalar(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        if (!statement.step()) return "<no row>";
        const auto value = statement.column<std::optional<std::string>>(0);
        return value.value_or("NULL");
    }
    Pairs pairs(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto statement = db.prepare(query);
        Pairs out;
        while (statement.step())
            out.emplace_back(statement.column<std::string>(0), statement.column<std::string>(1));
        return out;
    }
    std::string status(int campaign = 1) {
        return scalar("SELECT status FROM campaigns WHERE id = " + std::to_string(campaign));
    }
    // (contact id, status) by contact id.
    Pairs deliveries(int campaign = 1) {
        return pairs("SELECT CAST(contact_id AS TEXT), status FROM deliveries WHERE campaign_id = " +
                     std::to_string(campaign) + " ORDER BY contact_id");
    }
    // (type, detail) in the order written.
    Pairs events(int campaign = 1) {
        return pairs("SELECT event_type, detail FROM campaign_events WHERE campaign_id = " + std::to_string(campaign) +
                     " ORDER BY id");
    }

    std::shared_ptr<quill::testing::RecordingNotifier> notifier_;

  private:
    void seed() {
        state_->running_campaigns = std::make_shared<delivery::WorkerRegistry>();
        state_->campaign_tasks = std::make_shared<delivery::CampaignTasks>(nullptr);
        notifier_ = std::make_shared<quill::testing::RecordingNotifier>();
        state_->notifier = notifier_;
        sql(R"(
INSERT INTO email_lists (id, name) VALUES (1, 'Main'), (2, 'Later');
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                           is_active, is_verified, default_limit)
    VALUES (1, 'Main', 'smtp.example.com', 587, 'starttls', 'u', 'a@example.com', 'a@example.com', 1, 1, 100);
INSERT INTO campaigns (id, name, subject, list_id, status, test_sent_at, reviewed_at)
    VALUES (1, 'Spring offer', 'Hello', 1, 'reviewed', '2026-01-01 09:00:00', '2026-01-01 10:00:00');
INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit) VALUES (1, 1, 1, 500);
)");
        for (int id = 1; id <= 3; ++id)
            add_contact(id, 1);
    }

    std::vector<std::unique_ptr<quill::testing::TempFolder>> folders_;
};

} // namespace quill::campaigns::testing
