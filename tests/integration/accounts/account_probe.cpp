// Runs account commands as the program does (real SMTP client, system clock), one per input line:
// {"command": "...", "arguments": {...}} answers {"ok": true, "result": ...} or {"ok": false, "error": "..."}.
// The database lives in the folder named by the first argument; passwords in an in-memory credential store that
// lasts as long as the probe, so a conversation of several commands shares them.
#include <iostream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "accounts/commands.h"
#include "command_probe.h"
#include "commands/command_table.h"
#include "core/app_state.h"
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
    accounts::register_commands(table);
    secrets::ScopedCredentialStore credentials(std::make_shared<secrets::MemoryCredentialStore>());

    testing::serve_probe_lines(table, registry);
    return 0;
}
