// The pieces of a verification code: drawing it, hashing it, its expiry time as RFC 3339 text, and comparing
// hashes without telling a timing observer how much of them matched.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quill::accounts {

// The SHA-256 digest of the text's bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

// Six decimal digits, zero-padded, drawn uniformly from 0 to 999,999 with the system's secure random source.
std::string draw_verification_code();

// Any RFC 3339 date-time ("Z" or a numeric offset, optional fraction); none when the text is not one.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// Equal texts, compared in time that depends only on their lengths.
bool same_secret_text(std::string_view a, std::string_view b);

} // namespace quill::accounts
