// Sending (SMTP) accounts as the rest of the program sees them: the stored row with today's usage counts.
//
// Today's usage is counted over the current UTC calendar day (SQLite's date('now')): successful campaign
// deliveries, every usage event (test, verification and one-off sends) and successful sibling-product sends.
// The password lives in the credential store and is never part of the record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/app_state.h"
#include "records/accounts_args.h"
#include "records/accounts_results.h"
#include "storage/row.h"

namespace quill::accounts {

// Every account, newest first by creation time. Throws commands::UserError with the whole sentence.
std::vector<records::SmtpAccount> list_smtp_accounts(const core::AppState& state);

// One account by id; an unknown id fails like any other read ("Unable to read the SMTP account: ...").
records::SmtpAccount read_smtp_account(const std::filesystem::path& database_path, std::int64_t account_id);
// The same on an open connection; none for an unknown id. Throws storage::SqliteError.
std::optional<records::SmtpAccount> find_smtp_account(storage::Connection& db, std::int64_t account_id);

// Name and sender identity only: verification, pending code and connection settings stay as they are.
records::SmtpAccount update_smtp_account_metadata(const core::AppState& state,
                                                  const records::UpdateSmtpAccountMetadataInput& input);
// All or nothing: one id that no longer exists changes none of them. Answers the whole list.
std::vector<records::SmtpAccount> bulk_update_smtp_accounts(const core::AppState& state,
                                                            const records::BulkUpdateSmtpAccountsInput& input);
// One statement, so an account that a campaign uses keeps every account of the call. Then every stored password
// of the ids is removed; a failure there is reported after all removals were tried, the rows being gone.
void delete_smtp_accounts(const core::AppState& state, const std::vector<std::int64_t>& account_ids);
void delete_smtp_account(const core::AppState& state, std::int64_t account_id);

// The account of the current row of a query that selected, by these names, the columns of smtp_accounts that the
// record holds and the three usage counts campaign_sent_today, test_sent_today and vantrell_sent_today (see
// accounts/daily_usage.h). A NULL or a value of the wrong storage type fails with storage::SqliteError.
records::SmtpAccount smtp_account_from_row(const storage::Row& row);

} // namespace quill::accounts
