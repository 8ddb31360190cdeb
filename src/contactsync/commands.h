// The contact-sync commands of the command table.
#pragma once

namespace quill::commands {
class CommandTable;
} // namespace quill::commands

namespace quill::contactsync {

void register_commands(commands::CommandTable& table);

} // namespace quill::contactsync
