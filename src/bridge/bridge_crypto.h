// The bridge's cryptography over OpenSSL: random identifiers and secrets, SHA-256, HMAC-SHA256, Base64 and a
// comparison whose time does not depend on where two values differ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quill::bridge {

using Digest = std::array<unsigned char, 32>;

// A random version-4 UUID, lower-case, hyphenated (36 characters).
std::string new_uuid();
// Two random version-4 UUIDs as 32 lower-case hex digits each, joined: 64 characters.
std::string new_secret();

Digest sha256(std::string_view bytes);
Digest hmac_sha256(std::string_view key, std::string_view message);
// Standard alphabet with "=" padding.
std::string base64(const Digest& bytes);
// Every byte is examined, wherever the first difference lies.
bool same_digest(const Digest& a, const Digest& b);

} // namespace quill::bridge
