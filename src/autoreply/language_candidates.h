// The language codes tried, in order, when a reply text is chosen for a sender.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quill::autoreply {

// The preferred language normalised, its primary subtag when it has more ("ms" for "ms-MY"), then the default
// language normalised; a text that does not normalise adds nothing, and a code may repeat.
std::vector<std::string> language_candidates(std::string_view preferred, std::string_view default_language);

// Whether a stored key names the candidate code, ASCII letter case ignored.
bool is_key_for_language(std::string_view key, std::string_view candidate);

} // namespace quill::autoreply
