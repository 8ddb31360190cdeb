// Plain text from HTML, and the white-space helpers shared by message parsing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quill::inbox {

// The text of an HTML document: script and style blocks removed, tags replaced by spaces, the common named
// entities and numeric character references decoded, white space collapsed.
std::string html_to_text(std::string_view html);

// `text` with every block of the element `tag` (matched without regard to case, by prefix of the name)
// replaced by one space.
std::string strip_tag_blocks(std::string_view text, std::string_view tag);

// Pieces between runs of Unicode white space, joined by single spaces; no white space at either end.
std::string collapse_white_space(std::string_view text);

// The first `count` characters (Unicode scalar values) of valid UTF-8 text.
std::string first_characters(std::string_view text, std::size_t count);

} // namespace quill::inbox
