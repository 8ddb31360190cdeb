// The commands of contacts, email lists, custom fields and suppressions.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::contacts {

void register_commands(commands::CommandTable& table);

} // namespace quill::contacts
