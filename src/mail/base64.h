// Strict standard Base64 (RFC 4648: "+" and "/", "=" padding required and canonical), for the attachment data the
// front end sends as text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quill::mail {

// The number of bytes `text` decodes to, read from its length and padding alone, so that a size limit can be
// checked before any decoding; nothing when the length is not a multiple of 4.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

// Either the decoded bytes or why the text is not canonical Base64 (a short phrase without a final period).
struct Base64Decoded {
    std::string bytes;
    std::string error;
    bool ok() const { return error.empty(); }
};

// No white space or line break is accepted anywhere in `text`.
Base64Decoded decode_base64(std::string_view text);

// Standard Base64 with "=" padding and no line breaks.
std::string encode_base64(std::string_view bytes);

} // namespace quill::mail
