// Spintax presets: the rule a saved snippet must pass. Resolving spintax belongs to mail, which renders messages;
// its names are repeated here for the content library and its tests.
#pragma once

#include <string_view>

#include "mail/spintax.h"

namespace quill::campaigns {

// The rule a saved preset must pass: after trimming white space the text is not empty, begins with "{", ends
// with "}" and holds a "|" somewhere. Nothing else is checked (braces need not balance).
bool is_spintax_preset(std::string_view content);

using mail::resolve_spintax;
using mail::SpintaxChoice;

} // namespace quill::campaigns
