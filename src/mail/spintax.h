// Spintax: alternatives written in braces and separated by vertical bars, "{Hello|Hi|Greetings}". A pure function
// over text, with the random choice handed in, so that it can be tested and fuzzed on its own.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quill::mail {

// Chooses one of `count` alternatives (count >= 1): an index below count.
using SpintaxChoice = std::function<std::size_t(std::size_t count)>;

// Each alternative equally likely, from a generator seeded once per thread by the system's random source.
SpintaxChoice random_spintax_choice();

// Resolves every brace group that holds a vertical bar into one of its alternatives, innermost groups first, so
// "{a|{b|c}}" gives "a", "b" or "c". A group without a bar stays literal text, an unmatched brace of either kind
// is kept as it is, and an empty alternative ("{a||b}") is a valid choice. No character escapes another. Runs in
// time proportional to the text's length times its nesting depth.
std::string resolve_spintax(std::string_view text, const SpintaxChoice& choose);

} // namespace quill::mail
