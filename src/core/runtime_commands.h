// The two commands of the command surface that the program answers about itself: `runtime_status` and
// `exit_app`.
#pragma once

#include <string>

#include "commands/json_writer.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::core {

struct AppState;

struct RuntimeStatus {
    std::string app_version;
    std::string platform;
    std::string architecture;
    std::string data_path;
};

void write_json(commands::JsonWriter& w, const RuntimeStatus& status);

RuntimeStatus runtime_status(const AppState& state);

void register_runtime_commands(commands::CommandTable& table);

} // namespace quill::core
