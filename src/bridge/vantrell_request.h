// Answering one request file of the sibling product Vantrell: a readiness question ("status") or documents to
// mail ("send"). Every outcome is an answer; nothing here throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mail/transport.h"
#include "records/accounts_results.h"
#include "records/sibling_results.h"

namespace quill::bridge {

inline constexpr std::uint64_t kMaxRequestBytes = 262'144;

records::IntegrationResponse handle_vantrell_request(const std::filesystem::path& database_path,
                                                     const std::filesystem::path& request_path,
                                                     mail::Transport& transport);

records::IntegrationResponse vantrell_failure_response(std::string request_id, std::string message);
records::IntegrationResponse vantrell_unready_response(std::string request_id, std::string message,
                                                       std::vector<records::IntegrationSmtpAccount> accounts,
                                                       std::optional<std::int64_t> selected_account_id);
records::IntegrationResponse vantrell_status_response(std::string request_id, const records::SmtpAccount& account,
                                                      std::vector<records::IntegrationSmtpAccount> accounts);

} // namespace quill::bridge
