// Cleaning of text values taken from a peer's snapshot before they are stored.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quill::contactsync {

// Trimmed of Unicode white space, then cut to at most `maximum` characters (not bytes); not trimmed again.
std::string limit_sync_text(std::string_view text, std::size_t maximum);

// A date written %Y-%m-%d (month and day of one or two digits) as YYYY-MM-DD; empty when it does not parse or lies
// after today's date in UTC.
std::string normalize_birthday(std::string_view text);

// Three ASCII letters in upper case, or empty.
std::string normalize_currency_code(std::string_view text);

// Two ASCII letters in upper case, or empty.
std::string normalize_two_letter_code(std::string_view text);

// The key under which a peer's custom field is defined here: ASCII letters and digits in lower case, every run of
// other characters one "_", none at either end, at most 64 characters; possibly empty.
std::string normalize_sync_field_key(std::string_view key);

} // namespace quill::contactsync
