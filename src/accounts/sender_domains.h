// Sender domains: a domain the user sends from, proved by a TXT record "_quillstone.<domain>" whose text holds
// "quillstone-verification=<token>".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"
#include "records/accounts_results.h"

namespace quill::accounts {

// The stored form of a typed domain: trimmed, any leading "https://" and "http://" (in any letter case)
// removed, trailing "/" removed, lower-cased. None when what is left is empty or holds "@" or a blank.
std::optional<std::string> normalize_sender_domain(std::string_view typed);

// The DNS part of a check: whether any TXT record of `record_name` (its strings joined) holds `expected_value`,
// compared exactly. Every DNS failure counts as not proved. Blocks on one lookup.
bool txt_record_proves(std::string_view record_name, std::string_view expected_value);

// The commands. Each opens its own connection; failures throw commands::UserError with the whole sentence.

// Registers the domain with a fresh token, or answers the row already there (any letter case) unchanged.
records::SenderDomain add_sender_domain(const core::AppState& state, std::string_view domain);
// Newest first.
std::vector<records::SenderDomain> list_sender_domains(const core::AppState& state);
// Looks the proof up (blocks on DNS: run on the task pool) and stores "verified" or "pending" with the time.
// DNS trouble of any kind is "pending", never an error.
records::SenderDomain check_sender_domain(const core::AppState& state, std::int64_t domain_id);
// Deleting an id that does not exist changes nothing and succeeds.
void delete_sender_domain(const core::AppState& state, std::int64_t domain_id);

} // namespace quill::accounts
