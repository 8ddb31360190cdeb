#include "contactsync/commands.h"

#include "commands/command_table.h"
#include "contactsync/contact_sync_pass.h"
#include "contactsync/sync_status.h"
#include "core/app_state.h"

namespace quill::contactsync {

void register_commands(commands::CommandTable& table) {
    table.add("contact_sync_status", []() { return contact_sync_status(); });
    table.add("contact_sync_update",
              [](const records::UpdateContactSyncInput& input) { return contact_sync_update(input); });
    // On the task pool: a pass over many changed contacts takes seconds, which would hold every other command
    // of the page back on the command thread. Passes still run one at a time on their lock.
    table.add("contact_sync_run", [](const core::AppState& state, bool automatic) {
        return run_contact_sync(state.database_path, automatic);
    });
}

} // namespace quill::contactsync
