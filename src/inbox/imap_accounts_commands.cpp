/*
 * Binds the IMAP account functions to the names they are called by in the command table. Each
 * handler takes the database path from the application state, or passes the whole state on for the
 * export, and returns the function's result. The connection test is copied into the two handlers
 * that log in, because they outlive this registration call.
 */
#include "commands/command_table.h"
#include "commands/errors.h"
#include "inbox/imap_accounts.h"

namespace quill::inbox {

void register_imap_account_commands(commands::CommandTable& table, ImapConnectionTest test) {
    table.add("list_imap_accounts",
              [](const core::AppState& state) { return list_imap_accounts(state.database_path); });
    table.add("save_imap_account", [test](const core::AppState& state, const records::SaveImapAccountInput& input) {
        return save_imap_account(state.database_path, input, test);
    });
    table.add("delete_imap_account", [](const core::AppState& state, std::int64_t account_id) {
        delete_imap_account(state.database_path, account_id);
    });
    table.add("reorder_imap_accounts", [](const core::AppState& state, const std::vector<std::int64_t>& account_ids) {
        return reorder_imap_accounts(state.database_path, account_ids);
    });
    table.add("export_imap_accounts", [](const core::AppState& state, const std::optional<std::string>& output_path) {
        return export_imap_accounts(state, output_path);
    });
    table.add("import_imap_accounts", [test](const core::AppState& state, const records::ImportSmtpInput& input) {
        // Saving translates unexpected test errors itself, but the import lets them through, so
        // they get their sentence here.
        try {
            return import_imap_accounts(state.database_path, input, test);
        } catch (const commands::UserError&) {
            throw;
        } catch (const std::exception& e) {
            throw commands::UserError(std::string("The IMAP import stopped unexpectedly: ") + e.what());
        }
    });
}

} // namespace quill::inbox
