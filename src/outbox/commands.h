// The commands of outgoing one-off mail: the individual send.
#pragma once

#include "outbox/individual_send.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::outbox {

// With our SMTP client and the system clock.
void register_commands(commands::CommandTable& table);
void register_commands(commands::CommandTable& table, IndividualSendServices services);

} // namespace quill::outbox
