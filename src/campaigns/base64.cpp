/*
 * Decodes Base64 text to bytes and reports the first fault it meets with its offset. The length
 * and the closing padding are settled first, then each symbol adds six bits to a small buffer that
 * gives up a byte whenever it holds eight.
 */
#include "campaigns/base64.h"

#include <array>
#include <cstdint>

namespace quill::campaigns {

namespace {

constexpr std::int8_t kInvalid = -1;

constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> table{};
    table.fill(kInvalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kTable = make_table();

Base64Error invalid_symbol(std::size_t offset, char symbol) {
    return {"invalid symbol " + std::to_string(static_cast<unsigned char>(symbol)) + " at offset " +
            std::to_string(offset)};
}

} // namespace

std::variant<std::string, Base64Error> decode_base64_strict(std::string_view text) {
    if (text.size() % 4 != 0) return Base64Error{"invalid length " + std::to_string(text.size())};
    std::size_t padding = 0;
    // The length is a multiple of 4 here, so non-empty text has at least four characters and the
    // index size - 2 is valid.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;

    std::string out;
    out.reserve(text.size() / 4 * 3);
    const std::size_t data_end = text.size() - padding;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < data_end; ++i) {
        const std::int8_t value = kTable[static_cast<unsigned char>(text[i])];
        if (value == kInvalid) {
            if (text[i] == '=') return Base64Error{"invalid padding at offset " + std::to_string(i)};
            return invalid_symbol(i, text[i]);
        }
        // In "TQ==", T is 19 and Q is 16, giving 1232 in 12 bits. The top eight are 77, the letter
        // "M", and the four left over are zero. "TR==" leaves a 1 there and is refused.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<char>((bits >> held) & 0xff));
        }
    }
    // Whatever bits are left over must be zero, so each byte sequence has one encoding only.
    if (held > 0 && (bits & ((1u << held) - 1)) != 0)
        return Base64Error{"invalid last symbol at offset " + std::to_string(data_end - 1)};
    return out;
}

} // namespace quill::campaigns
