#include "core/runtime_commands.h"

#include "commands/command_table.h"
#include "core/app_state.h"
#include "version.h"

namespace quill::core {

namespace {
constexpr const char* kPlatform = "linux";
// The machine this build is for, as `uname -m` names it ("x86_64", "aarch64"); set by the build.
constexpr const char* kArchitecture = QUILL_BUILD_ARCHITECTURE;
} // namespace

records::RuntimeStatus runtime_status(const AppState& state) {
    return {std::string(quill::kAppVersion), kPlatform, kArchitecture, state.database_path.string()};
}

void register_runtime_commands(commands::CommandTable& table) {
    table.add("runtime_status", [](const AppState& state) { return runtime_status(state); });
    table.add("exit_app", [](commands::AppHandle& app) { app.request_exit(0); });
}

} // namespace quill::core
