// Account commands over a fresh database, an in-memory credential store, a recording transport and a clock the
// test moves. DNS lookups go to a closed loopback port, so no case asks the machine's real resolver.
#pragma once

#include <chrono>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "accounts/commands.h"
#include "accounts/dns_resolver.h"
#include "accounts/smtp_accounts.h"
#include "accounts/smtp_verification.h"
#include "database_command_test.h"
#include "recording_transport.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

namespace quill::accounts {

// A store whose entries named in `broken` cannot be opened; every other entry lives in memory.
class PartlyBrokenStore : public secrets::CredentialStore {
  public:
    // The user name alone decides the failure, whatever the service. A broken entry answers a null
    // entry with a reason, and nothing is removed from `memory`, so erasing the name from `broken`
    // makes the same entry reachable again.
    secrets::OpenOutcome open_entry(std::string_view service, std::string_view user) override {
        if (broken.contains(std::string(user))) return {nullptr, "the keyring is locked"};
        return memory.open_entry(service, user);
    }
    secrets::MemoryCredentialStore memory;
    std::set<std::string> broken;
};

// Ties the account commands to doubles that the test can reach: `transport_` shows what was
// mailed, `store_` what was saved, and `now_` is the time the commands see.
class AccountCommandTest : public testing::DatabaseCommandTest {
  protected:
    // The base set-up runs first, and the commands are then registered in the table this class
    // inherits.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        dns::set_server_override(dns::ServerOverride{9, 1, 1});
        // The clock is a lambda that reads `now_` at each call, so a test that moves `now_` after
        // set-up changes the time for commands already registered. It captures `this`, so it must
        // not be called once the fixture is gone.
        register_commands(table_, AccountServices{transport_, [this] { return now_; }});
    }
    // The override is set through a free function and is not held by the fixture, so it has to be
    // cleared here or it would outlast the case.
    void TearDown() override { dns::set_server_override(std::nullopt); }

    // Reads `memory` directly and so bypasses `broken`: a test can still see what is stored for an
    // account whose entry refuses to open.
    std::optional<std::string> stored_password(std::int64_t id) const {
        return store_->memory.peek(secrets::kSmtpService, secrets::smtp_user_name(id));
    }
    // Opens its own connection on the database file, so it sees what the commands committed. The
    // result of step() is not checked, so the query must yield a row, as a count(*) does.
    std::int64_t count(const std::string& sql_text) {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare(sql_text);
        q.step();
        return q.column<std::int64_t>(0);
    }
    std::string text_of(const std::string& sql_text) {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare(sql_text);
        q.step();
        return q.column<std::string>(0);
    }

    // Text fields carry outer spaces and mixed case on purpose, so a test can tell which ones are
    // trimmed or lower-cased, and the inner space of " pass word " shows whether a password is
    // kept as typed.
    static nlohmann::json new_account(nlohmann::json changes = nlohmann::json::object()) {
        nlohmann::json in = {{"name", " Sales "},
                             {"provider", "custom"},
                             {"host", " smtp.example.com "},
                             {"port", 587},
                             {"security", "starttls"},
                             {"username", " sales@example.com "},
                             {"password", " pass word "},
                             {"fromEmail", " Sales@Example.com "},
                             {"replyToEmail", ""},
                             {"fromName", " Sales Team "},
                             {"verificationRecipient", " Owner@Example.com "},
                             {"defaultLimit", 200}};
        // Replaces or adds top-level keys only: {{"port", 465}} changes the port and leaves the
        // other fields alone. A key can be set to null this way but not removed.
        in.update(changes);
        return in;
    }
    // The code in the last message sent.
    std::string mailed_code() const {
        // The match holds iterators into this copy's text, so the copy must stay a named local
        // until the code has been returned as a string.
        const auto sent = transport_->sent();
        std::smatch m;
        static const std::regex kCode("code is ([0-9]{6})\\.");
        if (sent.empty() || !std::regex_search(sent.back().email.text_body, m, kCode)) return "<none>";
        return m[1];
    }
    nlohmann::json begin(nlohmann::json in) { return run_json("begin_smtp_verification", {{"input", in}}); }
    std::string confirm_failure(std::int64_t id, const std::string& code) {
        return failure_of("confirm_smtp_verification", {{"input", {{"accountId", id}, {"code", code}}}});
    }

    std::shared_ptr<testing::RecordingTransport> transport_ = std::make_shared<testing::RecordingTransport>();
    // 15 December 2026, 16:00 UTC. A fixed start keeps time-dependent results the same on every
    // run.
    std::chrono::system_clock::time_point now_ =
        std::chrono::sys_days(std::chrono::year(2026) / 12 / 15) + std::chrono::hours(16);
    std::shared_ptr<PartlyBrokenStore> store_ = std::make_shared<PartlyBrokenStore>();
    // Must stay below `store_`: members are initialised in order of declaration, and this one is
    // built from that pointer.
    secrets::ScopedCredentialStore credentials_{store_};
};

} // namespace quill::accounts
