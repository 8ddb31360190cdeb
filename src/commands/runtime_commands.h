// The two commands the command surface answers itself: `runtime_status` and `exit_app`.
#pragma once

#include <string>

#include "commands/command_table.h"
#include "commands/json_writer.h"

namespace quill::core {
struct AppState;
}

namespace quill::commands {

struct RuntimeStatus {
    std::string app_version;
    std::string platform;
    std::string architecture;
    std::string data_path;
};

void write_json(JsonWriter& w, const RuntimeStatus& status);

RuntimeStatus runtime_status(const core::AppState& state);

void register_commands(CommandTable& table);

} // namespace quill::commands
