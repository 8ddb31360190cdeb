#include "core/settings_commands.h"

#include "commands/command_table.h"
#include "core/app_state.h"
#include "core/autostart.h"
#include "core/language.h"
#include "core/settings.h"

namespace quill::core {

void register_settings_commands(commands::CommandTable& table) {
    table.add("get_settings", [](const AppState& state) { return get_settings(state.database_path); });
    // Start at log-in is a facility of the desktop; without it only a save that asks for it is refused.
    table.add("save_settings",
              [](StartAtLogin* start_at_login, const AppState& state, const records::SaveAppSettingsInput& input) {
                  return save_settings(state.database_path, start_at_login, input);
              });
    table.add("get_language", [](const AppState& state) { return get_language(state.database_path); });
    table.add("set_language", [](const AppState& state, const std::string& language) {
        return set_language(state.database_path, language);
    });
}

} // namespace quill::core
