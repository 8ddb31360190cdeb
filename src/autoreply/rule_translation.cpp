/*
 * Chooses the stored reply for a message by trying the candidate languages in order against the
 * rule's keys. A match without a usable body does not end the search, which goes on to the next
 * key or candidate.
 */
#include "autoreply/rule_translation.h"

#include "autoreply/language_candidates.h"
#include "core/text.h"

namespace quill::autoreply {
namespace {

// The type tests must come first, since get_ref throws when the value is not a string.
bool has_usable_body(const nlohmann::json& translation) {
    if (!translation.is_object()) return false;
    const auto body = translation.find("body");
    return body != translation.end() && body->is_string() && !text::is_blank(body->get_ref<const std::string&>());
}

} // namespace

std::optional<std::pair<std::string, nlohmann::json>> pick_rule_translation(const records::AutoReplyRule& rule,
                                                                            std::string_view preferred_language) {
    const nlohmann::json& translations = rule.translations;
    if (!translations.is_object()) return std::nullopt;
    // nlohmann keeps object members in byte order of their keys.
    for (const std::string& candidate : language_candidates(preferred_language, rule.default_language))
        for (const auto& [key, translation] : translations.items())
            if (is_key_for_language(key, candidate) && has_usable_body(translation)) return std::pair(key, translation);
    // A reply in some other language beats none: with only "de" and "it" usable, "de" comes first.
    for (const auto& [key, translation] : translations.items())
        if (has_usable_body(translation)) return std::pair(key, translation);
    return std::nullopt;
}

} // namespace quill::autoreply
