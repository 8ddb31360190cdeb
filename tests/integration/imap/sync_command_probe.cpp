// Runs the sync_imap_accounts command against the database of a test, with recording stand-ins for the page's
// events, the desktop notices and the auto-reply pass. Input on stdin: {"data_folder": path, "account_id": id or
// null, "passwords": {"smtp": {"1": "pw"}, "imap": {...}}}; with "init": true it only creates the database.
// Output: {"ok": true, "answer": {...}, "timeline": [...]} or {"ok": false, "error": text, "timeline": [...]}.
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/errors.h"
#include "inbox/sync_command.h"
#include "inbox_follow_ups.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

using nlohmann::json;

int main() {
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const json input = json::parse(text);
    auto state = std::make_shared<quill::core::AppState>();
    state->database_path = quill::storage::init_database(input.at("data_folder").get<std::string>());
    if (input.value("init", false)) {
        std::cout << json{{"ok", true}}.dump() << "\n";
        return 0;
    }
    quill::secrets::ScopedCredentialStore store(std::make_shared<quill::secrets::MemoryCredentialStore>());
    const json passwords = input.value("passwords", json::object());
    const json smtp = passwords.value("smtp", json::object());
    const json imap = passwords.value("imap", json::object());
    for (const auto& [id, pw] : smtp.items())
        quill::secrets::store_smtp_password(std::stoll(id), pw.get<std::string>());
    for (const auto& [id, pw] : imap.items())
        quill::secrets::store_imap_password(std::stoll(id), pw.get<std::string>());

    quill::testing::FollowUpRecorder recorder(*state);
    quill::commands::StateRegistry registry;
    registry.put(state);
    quill::commands::CommandTable table;
    quill::inbox::register_sync_commands(table);
    json arguments = {{"accountId", input.value("account_id", json())}};
    json out;
    try {
        const std::string answer =
            table.find("sync_imap_accounts")
                ->run(quill::commands::Invocation("sync_imap_accounts", std::move(arguments), &registry, nullptr));
        out = {{"ok", true}, {"answer", json::parse(answer)}};
    } catch (const quill::commands::UserError& e) {
        out = {{"ok", false}, {"error", e.sentence()}};
    }
    out["timeline"] = recorder.entries();
    std::cout << out.dump() << "\n";
    return 0;
}
