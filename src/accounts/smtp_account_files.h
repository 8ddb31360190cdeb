// Moving sending accounts between installations as a CSV file (pipe-separated when the name ends in ".txt").
// The export writes no passwords; the import adds every row as a new, unverified account.
#pragma once

#include <optional>
#include <string>

#include "core/app_state.h"
#include "records/accounts_args.h"
#include "records/contacts_results.h"

namespace quill::accounts {

// Writes every account, newest first, and answers the written path.
std::string export_smtp_accounts(const core::AppState& state, const std::optional<std::string>& output_path);

// Rows with problems are counted in `invalid` and described in `messages`; only the header checks, the database
// connection and the credential store end the import with a sentence, which then says how many accounts the
// rows before had added.
records::ImportResult import_smtp_accounts(const core::AppState& state, const records::ImportSmtpInput& input);

} // namespace quill::accounts
