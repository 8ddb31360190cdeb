// Message-IDs: the one helper every sender uses to make or check them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill::mail {

// "<" + 36 random ASCII letters and digits + "@" + the domain of `from_email` (after its last "@") + ">".
// The computer's host name is never used: it would leak into every message. "localhost" stands in when the
// sender has no usable domain.
std::string generate_message_id(std::string_view from_email);

// A random version-4 UUID in its 36-character hyphenated lower-case form: the unique part of the program's own
// Message-IDs. Throws std::runtime_error when the system has no random bytes to give.
std::string random_uuid_v4();

// A caller's Message-ID trimmed and wrapped in angle brackets unless it already has them; nothing when
// what is inside the brackets is not one "@" between non-empty parts of visible ASCII without "<" or ">".
std::optional<std::string> normalize_message_id(std::string_view given);

} // namespace quill::mail
