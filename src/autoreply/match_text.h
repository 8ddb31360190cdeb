// The comparison form of texts that rule conditions and topics are matched on.
#pragma once

#include <string>
#include <string_view>

namespace quill::autoreply {

// Lower-cased (full Unicode mapping), split into runs of letters and digits (Unicode Alphabetic and numeric
// characters), "set up" joined into "setup", and the words joined by single spaces: "  Set-up, GUIDE!" gives
// "setup guide". A text without letters or digits gives "".
std::string normalize_match_text(std::string_view text);

} // namespace quill::autoreply
