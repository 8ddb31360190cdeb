/*
 * Builds the ordered list of language codes to try for a reply, and compares stored keys with
 * them.
 */
#include "autoreply/language_candidates.h"

#include "core/language.h"
#include "core/text.h"

namespace quill::autoreply {

std::vector<std::string> language_candidates(std::string_view preferred, std::string_view default_language) {
    std::vector<std::string> out;
    if (const auto code = core::normalize_language_code(preferred)) {
        out.push_back(*code);
        // "ms-MY" adds "ms-MY" and then "ms", so the more specific code is tried first.
        if (const std::size_t dash = code->find('-'); dash != std::string::npos) out.push_back(code->substr(0, dash));
    }
    if (const auto code = core::normalize_language_code(default_language)) out.push_back(*code);
    return out;
}

bool is_key_for_language(std::string_view key, std::string_view candidate) {
    // Equal length turns the prefix test into full equality; otherwise "ms-MY" would match "ms".
    return key.size() == candidate.size() && text::starts_with_ascii_ci(key, candidate);
}

} // namespace quill::autoreply
