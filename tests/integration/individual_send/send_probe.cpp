// Runs the mail commands as the program does (real SMTP client, system clock), one per input line:
// {"command": "...", "arguments": {...}} answers {"ok": true, "result": ...} or {"ok": false, "error": "..."}.
// The database lives in the folder named by the first argument and is printed on the first output line; passwords
// live in an in-memory credential store, filled by the probe's own command "store_smtp_password" (accountId,
// password).
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "command_probe.h"
#include "commands/command_table.h"
#include "core/app_state.h"
#include "outbox/commands.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

using nlohmann::json;
using namespace quill;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: send_probe DATA_FOLDER" << std::endl;
        return 2;
    }
    auto state = std::make_shared<core::AppState>();
    state->database_path = storage::init_database(argv[1]);
    commands::StateRegistry registry;
    registry.put(state);
    commands::CommandTable table;
    outbox::register_commands(table);
    secrets::ScopedCredentialStore credentials(std::make_shared<secrets::MemoryCredentialStore>());
    std::cout << json(state->database_path.string()).dump() << std::endl;

    testing::serve_probe_lines(table, registry, [](const json& request) -> std::optional<json> {
        if (request.at("command") != "store_smtp_password") return std::nullopt;
        const json& arguments = request.at("arguments");
        secrets::store_smtp_password(arguments.at("accountId").get<std::int64_t>(),
                                     arguments.at("password").get<std::string>());
        return json(nullptr);
    });
    return 0;
}
