// The commands of campaigns and the content library.
#pragma once

#include <memory>

namespace quill::commands {
class CommandTable;
}

namespace quill::mail {
class Transport;
}

namespace quill::campaigns {

// Test sends go through the program's SMTP client.
void register_commands(commands::CommandTable& table);
// Test sends go through `transport` (tests hand in a recording one).
void register_commands(commands::CommandTable& table, std::shared_ptr<mail::Transport> transport);

} // namespace quill::campaigns
