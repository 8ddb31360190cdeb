// The settings and language commands, answered by the dispatcher's own arm.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::core {

// Adds get_settings, save_settings, get_language and set_language. save_settings switches start at log-in through
// the StartAtLogin registered as shared state, when the desktop shell has registered one.
void register_settings_commands(commands::CommandTable& table);

} // namespace quill::core
