// One bridge request as the sibling product sends it: a JSON object with exactly the keys below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill::bridge {

struct Envelope {
    std::uint32_t version = 0;
    std::string request_id;
    std::string client_instance_id;
    std::string action;
    std::optional<std::string> target_instance_id;
    std::optional<std::string> proof;
};

// Reads a request body: an unknown, repeated or missing key, a value of the wrong type, a version outside 0 to
// 4294967295 or written with a fraction, or anything but white space after the object gives "quil.invalid".
Envelope read_envelope(std::string_view body);

// 32 hex digits; the 8-4-4-4-12 form; that form in braces; or behind "urn:uuid:". Digits of either case, any
// version and variant: only the form is tested.
bool is_uuid_text(std::string_view text);

} // namespace quill::bridge
