// Message-IDs: the one helper every sender uses to make or check them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill::mail {

// The domain of Message-IDs whose sender has no usable domain; under the label reserved for local names, so it
// never names anyone's real host. One-off messages and the campaign test send use it.
inline constexpr std::string_view kDefaultMessageDomain = "quillstone.local";

// The part of `from_email` after its last "@", trimmed, ASCII letters lower-cased; kDefaultMessageDomain when
// there is none.
std::string message_domain(std::string_view from_email);

// "quillstone.individual.<account id>.<random UUID v4>@<domain>", without angle brackets.
std::string individual_message_id(std::int64_t account_id, std::string_view from_email);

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
