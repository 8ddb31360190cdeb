// Text helpers over UTF-8 shared by every subsystem: trimming by the Unicode White_Space property, counting
// characters, lower-casing and ASCII folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quill::text {

// `text` without leading and trailing Unicode white space (not only ASCII blanks); bytes that are not valid UTF-8
// are never white space.
std::string_view trim_white_space(std::string_view text);

bool is_blank(std::string_view text);

// The number of Unicode characters; each byte of an invalid sequence counts as one.
std::size_t count_characters(std::string_view text);

// True when every byte sequence of `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The longest start of `text` of at most `size` bytes that does not split a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t size);

// Full Unicode lower-casing (language-neutral), which may change the byte length ("İ" becomes "i̇").
// Invalid UTF-8 sequences come out as U+FFFD.
std::string to_unicode_lower(std::string_view text);

// Lower-cases the ASCII letters A-Z only; every other byte is kept.
std::string fold_ascii_lower(std::string_view text);

// The parts with `separator` between them; nothing is put before a part while the text is still empty.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

// Whether `text` begins with `prefix`, comparing ASCII letters without regard to case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix);

} // namespace quill::text
