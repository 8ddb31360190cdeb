// The auto-reply commands of the command table.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::autoreply {

void register_commands(commands::CommandTable& table);

} // namespace quill::autoreply
