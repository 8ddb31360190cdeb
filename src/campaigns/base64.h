// Strict standard Base64 (RFC 4648 alphabet with "+" and "/"): "=" padding required and canonical, no line breaks
// or white space inside, non-zero trailing bits refused, so one file has exactly one accepted text.
#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace quill::campaigns {

struct Base64Error {
    std::string description;
};

// The decoded bytes, or why the text is not canonical Base64.
std::variant<std::string, Base64Error> decode_base64_strict(std::string_view text);

} // namespace quill::campaigns
