// The subject line of an automatic reply.
#pragma once

#include <string>
#include <string_view>

namespace quill::autoreply {

// The trimmed subject, with "Re: " in front unless it already begins with "re:" in any letter case; a blank
// subject gives "Re: ".
std::string reply_subject(std::string_view incoming_subject);

} // namespace quill::autoreply
