// The two commands of the command surface that the program answers about itself: `runtime_status` and
// `exit_app`.
#pragma once

#include <string>

#include "records/runtime_results.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::core {

struct AppState;

records::RuntimeStatus runtime_status(const AppState& state);

void register_runtime_commands(commands::CommandTable& table);

} // namespace quill::core
