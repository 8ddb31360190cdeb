// Text helpers of the settings commands: trimming by the Unicode White_Space property and counting characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace quill::core {

// `text` without leading and trailing Unicode white space; bytes that are not valid UTF-8 are never white space.
std::string_view trim_white_space(std::string_view text);

bool is_blank(std::string_view text);

// The number of Unicode characters; each byte of an invalid sequence counts as one.
std::size_t count_characters(std::string_view text);

} // namespace quill::core
