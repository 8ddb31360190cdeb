/*
 * Makes the reply's subject without stacking prefixes: " RE: Offer " gives "RE: Offer", and
 * "Offer" gives "Re: Offer".
 */
#include "autoreply/reply_subject.h"

#include "core/text.h"

namespace quill::autoreply {

std::string reply_subject(std::string_view incoming_subject) {
    const std::string_view subject = text::trim_white_space(incoming_subject);
    if (text::to_unicode_lower(subject).starts_with("re:")) return std::string(subject);
    return "Re: " + std::string(subject);
}

} // namespace quill::autoreply
