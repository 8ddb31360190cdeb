/*
 * Draws six-digit codes, hashes text, reads expiry times and compares hashes. Randomness, SHA-256
 * and the comparison come from OpenSSL, and a failure of the first two throws instead of yielding
 * a predictable or empty value. The time parser works left to right over one shared position: its
 * small helpers move that position only when they match, so each step starts where the last one
 * ended.
 */
#include "accounts/verification_code.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "commands/errors.h"

namespace quill::accounts {

namespace {

using namespace std::chrono;

std::uint32_t random_word() {
    std::uint32_t word = 0;
    // A failed draw must throw: the untouched zero word would otherwise become the code 000000.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&word), sizeof word) != 1)
        throw commands::UserError("Unable to create a verification code: no random bytes are available");
    return word;
}

// Reads exactly `width` decimal digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t width) {
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    pos += width;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, std::string_view any_of) {
    if (pos >= text.size() || any_of.find(text[pos]) == std::string_view::npos) return false;
    ++pos;
    return true;
}

} // namespace

std::string sha256_hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xAF becomes "af", so the 32 digest bytes give 64 digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0f];
    }
    return hex;
}

std::string draw_verification_code() {
    // Rejection sampling: words at or above the largest multiple of 1,000,000 would favour the low codes.
    constexpr std::uint32_t kRange = 1'000'000;
    // UINT32_MAX is 4,294,967,295, so the limit is 4,294,000,000 and each code is reached by
    // exactly 4,294 words.
    constexpr std::uint32_t kLimit = UINT32_MAX - (UINT32_MAX % kRange);
    std::uint32_t word = random_word();
    while (word >= kLimit)
        word = random_word();
    char code[8];
    std::snprintf(code, sizeof code, "%06u", static_cast<unsigned>(word % kRange));
    return code;
}

std::optional<system_clock::time_point> parse_rfc3339(std::string_view text) {
    std::size_t pos = 0;
    const auto y = digits(text, pos, 4);
    if (!y || !expect(text, pos, "-")) return std::nullopt;
    const auto mo = digits(text, pos, 2);
    if (!mo || !expect(text, pos, "-")) return std::nullopt;
    const auto d = digits(text, pos, 2);
    if (!d || !expect(text, pos, "Tt")) return std::nullopt;
    const auto h = digits(text, pos, 2);
    if (!h || !expect(text, pos, ":")) return std::nullopt;
    const auto mi = digits(text, pos, 2);
    if (!mi || !expect(text, pos, ":")) return std::nullopt;
    const auto s = digits(text, pos, 2);
    if (!s) return std::nullopt;
    // The date type accepts impossible values such as 2023-02-29; the ok() call below is what
    // refuses them.
    const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
    // A leap second (60) is read as the last second of its minute.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
    nanoseconds fraction{0};
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        // The first digit counts tenths of a second, so .25 adds 200,000,000 and 50,000,000 ns.
        // After nine digits the scale is 0 and further digits are accepted without effect.
        long long scale = 100'000'000;
        const std::size_t first = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            fraction += nanoseconds((text[pos] - '0') * scale);
            scale /= 10;
            ++pos;
        }
        if (pos == first) return std::nullopt;
    }
    minutes offset{0};
    if (expect(text, pos, "Zz")) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos++] == '-';
        const auto oh = digits(text, pos, 2);
        if (!oh || !expect(text, pos, ":")) return std::nullopt;
        const auto om = digits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) return std::nullopt;
        // The sign covers hours and minutes together: -05:30 is -330 minutes.
        offset = minutes(*oh * 60 + *om) * (negative ? -1 : 1);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 12:00:00+02:00 is
    // 10:00 UTC, and 12:00:00-05:30 is 17:30 UTC.
    const auto local = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s > 59 ? 59 : *s);
    return time_point_cast<system_clock::duration>(local - offset + fraction);
}

bool same_secret_text(std::string_view a, std::string_view b) {
    // CRYPTO_memcmp reads the same number of bytes from both texts, so the lengths must be
    // compared first.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace quill::accounts
