#include "core/settings_commands.h"

#include "commands/command_table.h"
#include "commands/json_writer.h"
#include "core/app_state.h"
#include "core/autostart.h"
#include "core/language.h"
#include "core/settings.h"

namespace quill::core {

using commands::Arg;
using commands::Invocation;
using commands::Mode;

void register_settings_commands(commands::CommandTable &table) {
    table.add({"get_settings", Mode::dispatcher, {}, [](const Invocation &call) {
                   return commands::to_json_text(get_settings(call.state<AppState>().database_path));
               }});
    table.add({"save_settings", Mode::dispatcher, {{"settings", Arg::record}}, [](const Invocation &call) {
                   const auto &state = call.state<AppState>();
                   const auto input = call.get<records::SaveAppSettingsInput>("settings");
                   std::shared_ptr<StartAtLogin> start_at_login;
                   try {
                       start_at_login = call.state_ptr<StartAtLogin>();
                   } catch (const commands::InvalidArguments &) {
                       // A desktop without the facility: only a save that asks for it is refused.
                   }
                   return commands::to_json_text(save_settings(state.database_path, start_at_login.get(), input));
               }});
    table.add({"get_language", Mode::dispatcher, {}, [](const Invocation &call) {
                   return commands::to_json_text(get_language(call.state<AppState>().database_path));
               }});
    table.add({"set_language", Mode::dispatcher, {{"language", Arg::text}}, [](const Invocation &call) {
                   const auto &state = call.state<AppState>();
                   const auto language = call.get<std::string>("language");
                   return commands::to_json_text(set_language(state.database_path, language));
               }});
}

} // namespace quill::core
