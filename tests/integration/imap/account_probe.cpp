// Runs the receive-account commands as the program does (the real connection test), one per input line:
// {"command": "...", "arguments": {...}} answers {"ok": true, "result": ...} or {"ok": false, "error": "..."}.
// Two lines of its own set the credential store up: {"smtp_password": [id, text]} and {"imap_password": [id,
// text]}; {"peek_imap_password": id} answers the stored IMAP password or null. The database lives in the folder
// named by the first argument, the passwords in memory for as long as the probe runs.
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command_probe.h"
#include "commands/command_table.h"
#include "core/app_state.h"
#include "inbox/commands.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

using nlohmann::json;
using namespace quill;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: account_probe DATA_FOLDER" << std::endl;
        return 2;
    }
    auto state = std::make_shared<core::AppState>();
    state->database_path = storage::init_database(argv[1]);
    commands::StateRegistry registry;
    registry.put(state);
    commands::CommandTable table;
    inbox::register_commands(table);
    auto store = std::make_shared<secrets::MemoryCredentialStore>();
    secrets::ScopedCredentialStore credentials(store);

    testing::serve_probe_lines(table, registry, [&store](const json& request) -> std::optional<json> {
        if (request.contains("smtp_password")) {
            const json& entry = request.at("smtp_password");
            secrets::store_smtp_password(entry.at(0).get<std::int64_t>(), entry.at(1).get<std::string>());
            return json(nullptr);
        }
        if (request.contains("imap_password")) {
            const json& entry = request.at("imap_password");
            secrets::store_imap_password(entry.at(0).get<std::int64_t>(), entry.at(1).get<std::string>());
            return json(nullptr);
        }
        if (request.contains("peek_imap_password")) {
            const auto id = request.at("peek_imap_password").get<std::int64_t>();
            const auto stored = store->peek(secrets::kImapService, secrets::imap_user_name(id));
            return stored ? json(*stored) : json(nullptr);
        }
        return std::nullopt;
    });
    return 0;
}
