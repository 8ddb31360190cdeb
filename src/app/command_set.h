// The program's whole command table: every subsystem's rows, as the running program registers them.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::app {

// A command whose subsystem is not built yet stays unknown.
void register_app_commands(commands::CommandTable& table);

} // namespace quill::app
