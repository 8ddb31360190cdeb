// Text out of received mail: bytes in a declared (or undeclared) charset to UTF-8, and header values with
// their folding undone and RFC 2047 encoded words decoded.
#pragma once

#include <string>
#include <string_view>

namespace quill::inbox {

// UTF-8 from `bytes` in `charset`. Without a charset, or with one that is not known, valid UTF-8 is kept and
// anything else is read as windows-1252. Bytes that do not decode become U+FFFD.
std::string bytes_to_utf8(std::string_view bytes, std::string_view charset = {});

// A raw header value (as it stands after "Name:") unfolded, trimmed and with its encoded words decoded.
// Decoded here rather than by the MIME library, which drops an encoded word that follows a padded base64 one.
std::string decode_header_value(std::string_view raw);

} // namespace quill::inbox
