/*
 * Converts between bytes and Base64 text. The decoder looks each character up in a table built at
 * compile time, gathers six bits at a time and emits a byte whenever eight are there; it stops at
 * the first fault and reports it in the result instead of throwing.
 */
#include "mail/base64.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace quill::mail {

namespace {

constexpr std::int8_t kNotBase64 = -1;

// One entry for each byte value, so an index taken from an unsigned char cannot leave the table.
constexpr std::array<std::int8_t, 256> make_values() {
    std::array<std::int8_t, 256> values{};
    values.fill(kNotBase64);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr std::array<std::int8_t, 256> kValues = make_values();

std::size_t padding_of(std::string_view text) {
    if (text.ends_with("==")) return 2;
    if (text.ends_with("=")) return 1;
    return 0;
}

Base64Decoded failed(std::string reason) {
    return Base64Decoded{{}, std::move(reason)};
}

} // namespace

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // "TWE=" gives 4 / 4 * 3 - 1 = 2. Empty text has no padding and a non-empty one yields at
    // least 3 before the subtraction, so the result cannot wrap below zero.
    return text.size() / 4 * 3 - padding_of(text);
}

Base64Decoded decode_base64(std::string_view text) {
    const auto size = base64_decoded_size(text);
    if (!size) return failed("the length " + std::to_string(text.size()) + " is not a multiple of 4");
    const std::size_t padding = padding_of(text);
    // At most two '=' are set aside. In "A===" the data ends at 2, and the '=' at offset 1 is
    // reported as misplaced.
    const std::size_t data_end = text.size() - padding;
    Base64Decoded out;
    out.bytes.reserve(*size);
    std::uint32_t group = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        const std::int8_t value = kValues[static_cast<unsigned char>(text[i])];
        if (value == kNotBase64) {
            if (text[i] == '=') return failed("misplaced padding at offset " + std::to_string(i));
            return failed("invalid character at offset " + std::to_string(i));
        }
        // Bits already emitted stay in the group and are masked off by 0xff. "TWE=" yields "Ma"
        // with two zero bits left over; "TWF=" leaves 01 there and is refused below.
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.bytes.push_back(static_cast<char>((group >> bits) & 0xff));
        }
    }
    // Canonical form: the bits left over after the last whole byte are zero, so each byte string has one text.
    if (bits > 0 && (group & ((1u << bits) - 1)) != 0)
        return failed("the last character at offset " + std::to_string(data_end - 1) + " carries extra bits");
    return out;
}

std::string encode_base64(std::string_view bytes) {
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // n bytes fill n + 1 characters, and '=' makes up the rest: "Ma" has n = 2 and becomes
        // "TWE=".
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[(group >> (18 - 6 * k)) & 0x3f] : '=');
    }
    return out;
}

} // namespace quill::mail
