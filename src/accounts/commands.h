// The commands of sending accounts, address verification and sender domains.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::accounts {

void register_commands(commands::CommandTable& table);

} // namespace quill::accounts
