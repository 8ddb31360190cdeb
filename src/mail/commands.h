// The commands of the mail subsystem: the one-off individual send.
#pragma once

#include "mail/individual_send.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::mail {

// With our SMTP client and the system clock.
void register_commands(commands::CommandTable& table);
void register_commands(commands::CommandTable& table, IndividualSendServices services);

} // namespace quill::mail
