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
    // Synchronous on the command thread, as the page's tick and "Sync now" expect; passes queue on their lock.
    table.add("contact_sync_run", [](const core::AppState& state, bool automatic) {
        return run_contact_sync(state.database_path, automatic);
    });
}

} // namespace quill::contactsync
