/*
 * Fills the caller's command table by passing the same reference to one register function after
 * another, in a fixed order.
 */
#include "app/command_set.h"

#include "accounts/commands.h"
#include "ai/commands.h"
#include "autoreply/commands.h"
#include "bridge/commands.h"
#include "campaigns/commands.h"
#include "commands/command_table.h"
#include "contacts/commands.h"
#include "contactsync/commands.h"
#include "core/core_commands.h"
#include "core/runtime_commands.h"
#include "core/settings_commands.h"
#include "inbox/commands.h"
#include "inbox/sync_command.h"
#include "outbox/commands.h"

namespace quill::app {

// A new command group needs its header included above and its call added here. The inbox has two
// calls, one for its commands and one for the sync commands, and needs both. An exception from one
// call passes to the caller and skips the groups after it.
void register_app_commands(commands::CommandTable& table) {
    core::register_runtime_commands(table);
    core::register_commands(table);
    core::register_settings_commands(table);
    accounts::register_commands(table);
    contacts::register_commands(table);
    contactsync::register_commands(table);
    campaigns::register_commands(table);
    inbox::register_commands(table);
    inbox::register_sync_commands(table);
    outbox::register_commands(table);
    autoreply::register_commands(table);
    ai::register_commands(table);
    bridge::register_commands(table);
}

} // namespace quill::app
