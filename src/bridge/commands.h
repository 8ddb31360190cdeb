// The email bridge's command of the command table: `email_bridge_command`.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::bridge {

void register_commands(commands::CommandTable& table);

} // namespace quill::bridge
