/*
 * Decides from the outer characters and one separator alone whether a snippet counts as spintax,
 * without parsing its choices.
 */
#include "campaigns/spintax.h"

#include "core/text.h"

namespace quill::campaigns {

bool is_spintax_preset(std::string_view content) {
    const std::string_view trimmed = text::trim_white_space(content);
    return !trimmed.empty() && trimmed.front() == '{' && trimmed.back() == '}' &&
           trimmed.find('|') != std::string_view::npos;
}

} // namespace quill::campaigns
