/*
 * Walks UTF-8 byte strings, with trimming, counting and validation resting on one strict decoder.
 * decode answers 0 for bytes that are not a well-formed sequence, and its callers read that
 * differently: trimming from the front stops, counting steps over one byte, validation fails.
 * Trimming and utf8_prefix answer views into the caller's bytes and are valid only as long as
 * those are; lower-casing and joining build new strings, with ICU used only for text beyond ASCII.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace quill::text {
namespace {

// The zero-width space U+200B and the byte order mark U+FEFF are not in the set, so trimming
// leaves them.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes one well-formed UTF-8 sequence at `pos`; answers its length, or 0 when the bytes there are not one.
std::size_t decode(std::string_view text, std::size_t pos, char32_t& out) {
    // `pos` must lie inside `text`, as the lead byte is read before any length check.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(pos);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts with 0x2, grows to 0x82 and ends
        // as 0x20AC, the euro sign.
        value = (value << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    if (overlong || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    out = value;
    return length;
}

// The length of the white-space character that ends at `end`, or 0.
std::size_t white_space_before(std::string_view text, std::size_t end) {
    // Tries ever longer endings until one decodes to exactly its own length. For U+3000, bytes E3
    // 80 80, lengths 1 and 2 start on a continuation byte and fail, and length 3 fits.
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        char32_t c = 0;
        if (decode(text, end - length, c) == length) return is_white_space(c) ? length : 0;
    }
    return 0;
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode(text, begin, c);
        if (length == 0 || !is_white_space(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t length = white_space_before(text, end);
        if (length == 0) break;
        end -= length;
    }
    return text.substr(begin, end - begin);
}

bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

std::size_t count_characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        char32_t c = 0;
        const std::size_t length = decode(text, pos, c);
        pos += length == 0 ? 1 : length;
    }
    return count;
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        const std::size_t length = decode(text, pos, c);
        if (length == 0) return false;
        pos += length;
    }
    return true;
}

std::string to_unicode_lower(std::string_view text) {
    // Plain ASCII, as nearly every address and header is, lower-cases alike without the round trip through UTF-16.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return fold_ascii_lower(text);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    // The root locale keeps the result the same on every machine; under a Turkish locale "I" would
    // become a dotless "ı".
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string fold_ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && fold_ascii_lower(text.substr(0, prefix.size())) == fold_ascii_lower(prefix);
}

std::string_view utf8_prefix(std::string_view text, std::size_t size) {
    if (text.size() <= size) return text;
    // text[size] is the first byte left out; while it is a continuation byte the cut is inside a
    // character. "a€" cut at 3 moves back to 1 and gives "a".
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
        --size;
    return text.substr(0, size);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const auto& part : parts) {
        // Only the start is special: "", "a" joins to "a" with no separator, but an empty part
        // after "a" still gets one.
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

} // namespace quill::text
