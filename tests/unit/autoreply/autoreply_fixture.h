// A database with two sending accounts and a way to add incoming messages, for the auto-reply engine's storage.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "autoreply/pending_message.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::autoreply {

class AutoReplyDatabaseTest : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, from_name, "
            "verification_recipient, is_active, is_verified) VALUES "
            "(1, 'Main', '127.0.0.1', 25, 'none', 'user', 'owner@example.org', 'Owner', 'o@example.org', 1, 1), "
            "(2, 'Second', '127.0.0.1', 25, 'none', 'user', 'two@example.org', '', 'o@example.org', 1, 1)");
    }

    // A new incoming message of account 1, as the pass would hand it on.
    PendingMessage message(std::int64_t id, const std::string& sender = "ann@example.com") {
        sql("INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, sender_email, subject) VALUES (" +
            std::to_string(id) + ", 1, " + std::to_string(id) + ", '2026-01-01T00:00:00+00:00', '" + sender +
            "', 'Question " + std::to_string(id) + "')");
        PendingMessage m;
        m.id = id;
        m.smtp_account_id = 1;
        m.sender_email = sender;
        m.subject = "Question " + std::to_string(id);
        return m;
    }

    // The first column of the first row, as text (NULL as none).
    std::optional<std::string> value(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto s = db.prepare(query);
        if (!s.step() || s.is_null(0)) return std::nullopt;
        return s.column<std::string>(0);
    }
    std::int64_t number(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        auto s = db.prepare(query);
        s.step();
        return s.column<std::int64_t>(0);
    }
};

} // namespace quill::autoreply
