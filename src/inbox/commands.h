// The inbox commands of the command table.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::inbox {

void register_commands(commands::CommandTable& table);

} // namespace quill::inbox
