/*
 * Makes the random identifiers and secrets of the bridge and wraps OpenSSL's digests in the
 * fixed-size Digest. Identifiers and secrets come from the same random UUID bytes and differ only
 * in how these are written out. Failures of the random source, the digest or the HMAC are thrown
 * as std::runtime_error, so no caller receives a partly filled value.
 */
#include "bridge/bridge_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "mail/base64.h"

namespace quill::bridge {
namespace {

std::array<unsigned char, 16> random_uuid_bytes() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes available");
    // The masks keep the low bits and set the fixed ones: 0xff becomes 0x4f here and 0xbf in byte
    // 8, which leaves 122 random bits.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    return bytes;
}

std::string hex_of(const std::array<unsigned char, 16>& bytes, bool hyphens) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A hyphen before bytes 4, 6, 8 and 10 gives groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 hyphens, the 36 reserved above.
        if (hyphens && (i == 4 || i == 6 || i == 8 || i == 10)) out.push_back('-');
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0f]);
    }
    return out;
}

} // namespace

std::string new_uuid() {
    return hex_of(random_uuid_bytes(), true);
}

// The length and the digits must keep meeting is_hex_secret, or load_bridge_bootstrap would refuse
// the stored secret.
std::string new_secret() {
    return hex_of(random_uuid_bytes(), false) + hex_of(random_uuid_bytes(), false);
}

Digest sha256(std::string_view bytes) {
    Digest out{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, EVP_sha256(), nullptr) != 1 || length != out.size())
        throw std::runtime_error("SHA-256 is not available");
    return out;
}

Digest hmac_sha256(std::string_view key, std::string_view message) {
    Digest out{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &length) ||
        length != out.size())
        throw std::runtime_error("HMAC-SHA256 is not available");
    return out;
}

std::string base64(const Digest& bytes) {
    return mail::encode_base64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool same_digest(const Digest& a, const Digest& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quill::bridge
