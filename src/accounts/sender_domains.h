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

} // namespace quill::accounts
