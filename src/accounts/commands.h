// The commands of sending accounts, address verification and sender domains.
#pragma once

#include "accounts/account_services.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::accounts {

// With our SMTP client and the system clock.
void register_commands(commands::CommandTable& table);
void register_commands(commands::CommandTable& table, AccountServices services);

} // namespace quill::accounts
