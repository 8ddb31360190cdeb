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

// UTC with the offset "+00:00" and the fewest of 0, 3, 6 or 9 fraction digits that show the time whole:
// "2026-12-15T16:10:00+00:00", "2026-12-15T16:10:00.250+00:00".
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// Any RFC 3339 date-time ("Z" or a numeric offset, optional fraction); none when the text is not one.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

// Equal texts, compared in time that depends only on their lengths.
bool same_secret_text(std::string_view a, std::string_view b);

} // namespace quill::accounts
