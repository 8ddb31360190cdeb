#include "contactsync/commands.h"

#include "commands/command_table.h"
#include "contactsync/sync_status.h"

namespace quill::contactsync {

void register_commands(commands::CommandTable& table) {
    table.add("contact_sync_status", []() { return contact_sync_status(); });
    table.add("contact_sync_update",
              [](const records::UpdateContactSyncInput& input) { return contact_sync_update(input); });
}

} // namespace quill::contactsync
