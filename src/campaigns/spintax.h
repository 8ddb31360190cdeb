// Spintax: alternatives written in braces and separated by vertical bars, "{Hello|Hi|Greetings}". Pure functions
// over text, with the random choice handed in, so that they can be tested and fuzzed on their own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quill::campaigns {

// The rule a saved preset must pass: after trimming white space the text is not empty, begins with "{", ends
// with "}" and holds a "|" somewhere. Nothing else is checked (braces need not balance).
bool is_spintax_preset(std::string_view content);

// Chooses one of `count` alternatives (count >= 1): an index below count.
using SpintaxChoice = std::function<std::size_t(std::size_t count)>;

// Resolves every brace group that holds a vertical bar into one of its alternatives, innermost groups first, so
// "{a|{b|c}}" gives "a", "b" or "c". A group without a bar stays literal text, an unmatched brace of either kind
// is kept as it is, and an empty alternative ("{a||b}") is a valid choice. No character escapes another. Runs in
// time proportional to the text's length times its nesting depth.
std::string resolve_spintax(std::string_view text, const SpintaxChoice& choose);

} // namespace quill::campaigns
