/*
 * Runs the synchronisation a page asks for and everything that follows from it. The mailbox pass
 * comes first and is the part whose failure reaches the caller; if it throws, no notice, reply or
 * event follows. The later stages work on what the pass has stored, and the answer is built from
 * the pass's counts alone.
 */
#include "inbox/sync_command.h"

#include <exception>

#include "commands/command_table.h"
#include "commands/errors.h"
#include "commands/invocation.h"
#include "core/app_state.h"
#include "inbox/imap_sync.h"
#include "inbox/mail_notices.h"
#include "inbox/sync_command_hooks.h"

namespace quill::inbox {

namespace {

using commands::UserError;

ImapSyncOutcome imap_sync_command_task(const std::filesystem::path& database, std::optional<std::int64_t> account_id) {
    try {
        // A UserError already carries text meant for the user and passes unchanged; other failures
        // are given a sentence of their own.
        return run_imap_sync(database, account_id);
    } catch (const UserError&) {
        throw;
    } catch (const std::exception& e) {
        throw UserError(std::string("IMAP synchronization stopped unexpectedly: ") + e.what());
    } catch (...) {
        throw UserError("IMAP synchronization stopped unexpectedly: an unknown failure ended it");
    }
}

// The command shows no notice about failed replies (the inbox monitor does); its answer never depends on them.
void run_auto_replies_quietly(const core::AppState& state) {
    // The engine is optional; without one there is nothing to run. The empty stop token passed
    // below can never request a stop, so this pass is not cut short.
    if (!state.auto_replies) return;
    try {
        (void)state.auto_replies->process_pending_auto_replies(state.database_path, state.launched_at, {});
    } catch (const std::exception&) {
    }
}

} // namespace

void emit_contacts_changed(const core::AppState& state) {
    if (!state.app_handle) return;
    try {
        state.app_handle->emit_event(kContactsChangedEvent, "null");
    } catch (const std::exception&) {
        // A page that cannot be told reloads its contacts on its next visit.
    }
}

records::ImapSyncResult sync_imap_accounts(const core::AppState& state, std::optional<std::int64_t> account_id) {
    const ImapSyncOutcome outcome = imap_sync_command_task(state.database_path, account_id);
    show_new_mail_notifications(state, outcome.new_mail);
    run_auto_replies_quietly(state);
    // Sent after every completed pass, whether or not a contact changed.
    emit_contacts_changed(state);
    // Filled by position, so the order must match the fields of ImapSyncResult.
    return {static_cast<std::int64_t>(outcome.accounts_synced), static_cast<std::int64_t>(outcome.messages_received),
            static_cast<std::int64_t>(outcome.failed_accounts)};
}

void register_sync_commands(commands::CommandTable& table) {
    table.add("sync_imap_accounts", [](const core::AppState& state, std::optional<std::int64_t> account_id) {
        return sync_imap_accounts(state, account_id);
    });
}

} // namespace quill::inbox
