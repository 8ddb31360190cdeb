// The commands of campaigns and the content library.
#pragma once

namespace quill::commands {
class CommandTable;
}

namespace quill::campaigns {

void register_commands(commands::CommandTable& table);

} // namespace quill::campaigns
