// Receive settings of the sending accounts as the user edits them: list, save (after a connection test), delete,
// reorder, and moving them between installations as a CSV file. Passwords never reach the database: a setting
// either reuses its sending account's SMTP password or keeps its own IMAP password in the credential store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "inbox/imap_settings.h"
#include "records/accounts_args.h"
#include "records/contacts_results.h"
#include "records/inbox_results.h"

namespace quill::commands {
class CommandTable;
}

namespace quill::inbox {

// Logs in with the settings and password, opens the mailbox and logs out; reads and changes nothing. Throws
// commands::UserError with the sentence of the step that failed. Blocking.
using ImapConnectionTest = std::function<void(const ImapSettings& settings, const std::string& password)>;
void test_imap_connection(const ImapSettings& settings, const std::string& password, const ImapTimeouts& timeouts = {});

// In display order, with each account's inbox counts.
std::vector<records::ImapAccount> list_imap_accounts(const std::filesystem::path& database);
// Nothing is stored unless the test with exactly these settings and password succeeds. Blocking.
records::ImapAccount save_imap_account(const std::filesystem::path& database,
                                       const records::SaveImapAccountInput& input, const ImapConnectionTest& test);
// The settings and their IMAP password go; the account's cached mail stays.
void delete_imap_account(const std::filesystem::path& database, std::int64_t account_id);
// `account_ids` must name every account with settings exactly once.
std::vector<records::ImapAccount> reorder_imap_accounts(const std::filesystem::path& database,
                                                        const std::vector<std::int64_t>& account_ids);
// Answers the written path; passwords are never written.
std::string export_imap_accounts(const core::AppState& state, const std::optional<std::string>& output_path);
// Every row is tested like a save before it is stored; a failing row is counted and described, and the import goes
// on. Blocking.
records::ImportResult import_imap_accounts(const std::filesystem::path& database, const records::ImportSmtpInput& input,
                                           const ImapConnectionTest& test);

void register_imap_account_commands(commands::CommandTable& table, ImapConnectionTest test);

} // namespace quill::inbox
