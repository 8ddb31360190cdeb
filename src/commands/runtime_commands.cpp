#include "commands/runtime_commands.h"

#include "core/app_state.h"

namespace quill::commands {

namespace {
constexpr const char* kAppVersion = "2.3.5";
constexpr const char* kPlatform = "linux";
// The machine this build is for, as `uname -m` names it ("x86_64", "aarch64"); set by the build.
constexpr const char* kArchitecture = QUILL_BUILD_ARCHITECTURE;
} // namespace

records::RuntimeStatus runtime_status(const core::AppState& state) {
    return {kAppVersion, kPlatform, kArchitecture, state.database_path.string()};
}

void register_commands(CommandTable& table) {
    table.add({"runtime_status", Mode::dispatcher, {}, [](const Invocation& call) {
                   return to_json_text(runtime_status(call.state<core::AppState>()));
               }});
    table.add({"exit_app", Mode::dispatcher, {}, [](const Invocation& call) {
                   call.app().request_exit(0);
                   return kNullReply;
               }});
}

} // namespace quill::commands
