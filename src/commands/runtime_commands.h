// The two commands the command surface answers itself: `runtime_status` and `exit_app`.
#pragma once

#include <string>

#include "commands/command_table.h"
#include "commands/json_writer.h"
#include "records/runtime_results.h"

namespace quill::core {
struct AppState;
}

namespace quill::commands {

records::RuntimeStatus runtime_status(const core::AppState& state);

void register_commands(CommandTable& table);

} // namespace quill::commands
