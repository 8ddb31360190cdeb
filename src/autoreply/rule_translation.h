// Which of a rule's translated replies answers a message.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/autoreply_results.h"

namespace quill::autoreply {

// The key as stored and a copy of the translation. Tried in order: the preferred language, its primary subtag,
// the rule's default language (each normalised; keys compared with ASCII case ignored), then the first
// translation in key order. Only a translation whose "body" is a non-blank string counts. None when the
// translations are not an object or none has such a body.
std::optional<std::pair<std::string, nlohmann::json>> pick_rule_translation(const records::AutoReplyRule& rule,
                                                                            std::string_view preferred_language);

} // namespace quill::autoreply
