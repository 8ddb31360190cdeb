// Mailing a sibling product's documents through one of the program's sending accounts, within its daily limit,
// with a row of integration_deliveries for every message taken up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mail/transport.h"
#include "records/accounts_results.h"
#include "records/sibling_requests.h"
#include "records/sibling_results.h"

namespace quill::storage {
class Connection;
class Row;
} // namespace quill::storage

namespace quill::bridge {

inline constexpr std::size_t kMaxIntegrationMessages = 100;

// The active, verified account a request would use: the one it names, else the most recently tested (or created),
// the lowest id on a tie; with its four usage counts of today. Throws storage::SqliteError.
std::optional<records::SmtpAccount> read_chosen_integration_account(storage::Connection& db,
                                                                    std::optional<std::int64_t> requested_id);
// One row of that query as the account record.
records::SmtpAccount map_integration_smtp_account_row(const storage::Row& row);

// One row of integration_deliveries on a connection of its own. Throws commands::UserError: the database's
// opening sentence, or "Unable to record the Vantrell email delivery: " and the cause.
void record_vantrell_delivery(const std::filesystem::path& database_path, std::int64_t account_id,
                              const records::IntegrationMessage& message, std::string_view status,
                              std::string_view provider_response);

// Sends the request's messages one after another through `account` and answers the completed send. Sends through
// one account run one at a time, and its usage is read again before each message, so two requests never spend
// the same allowance. Throws commands::UserError for a request it refuses whole (message count, a PDF file that
// is not the user's own, password).
records::IntegrationResponse send_vantrell_messages(const std::filesystem::path& database_path,
                                                    const records::SmtpAccount& account,
                                                    const records::IntegrationRequest& request,
                                                    std::vector<records::IntegrationSmtpAccount> accounts,
                                                    mail::Transport& transport);

} // namespace quill::bridge
