// Generic text helpers over UTF-8: Unicode trimming, lower-casing and ASCII folding. They belong to no subsystem
// in particular and live here until a shared home for text helpers exists.
#pragma once

#include <string>
#include <string_view>

namespace quill::text {

// Removes leading and trailing characters with the Unicode White_Space property (not only ASCII blanks).
// Bytes that are not valid UTF-8 are kept as they are, never treated as white space.
std::string trim_unicode_whitespace(std::string_view text);

// Full Unicode lower-casing (language-neutral), which may change the byte length ("İ" becomes "i̇").
// Invalid UTF-8 sequences come out as U+FFFD.
std::string to_unicode_lower(std::string_view text);

// Lower-cases the ASCII letters A-Z only; every other byte is kept.
std::string fold_ascii_lower(std::string_view text);

// Whether `text` begins with `prefix`, comparing ASCII letters without regard to case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

// True when every byte sequence of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace quill::text
