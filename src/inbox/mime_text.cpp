/*
 * Turns raw mail bytes into UTF-8 in two layers. One settles the charset of a single run of bytes;
 * the other cuts an unfolded header into plain stretches and encoded words and sends each run
 * through the first. An encoded word is recognised and transfer-decoded in one go, so text that
 * merely resembles one stays in the header as plain text.
 */
#include "inbox/mime_text.h"

#include <array>
#include <optional>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "core/text.h"

namespace quill::inbox {

namespace {

// windows-1252 from 0x80 to 0x9f; the five unassigned bytes read as U+FFFD. 0xa0-0xff are Latin-1.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20ac, 0xfffd, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xfffd, 0x017d, 0xfffd, 0xfffd, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0xfffd, 0x017e, 0x0178,
};

std::string from_cp1252(std::string_view bytes) {
    icu::UnicodeString u;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        // Bytes outside 0x80-0x9f equal their code point, so 0xe9 gives U+00E9, while 0x93 takes
        // entry 0x13 of the table, U+201C.
        u.append(static_cast<char16_t>(b >= 0x80 && b < 0xa0 ? kCp1252High[b - 0x80] : b));
    }
    std::string out;
    return u.toUTF8String(out);
}

std::optional<std::string> convert(std::string_view bytes, const std::string& charset) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened only to learn whether ICU knows the name; nullopt sends the caller on to its
    // fallbacks.
    UConverter* converter = ucnv_open(charset.c_str(), &status);
    if (U_FAILURE(status) || !converter) return std::nullopt;
    ucnv_close(converter);
    icu::UnicodeString u(bytes.data(), static_cast<int32_t>(bytes.size()), charset.c_str());
    if (u.isBogus()) return std::nullopt;
    std::string out;
    return u.toUTF8String(out);
}

// The lower-cased result also serves as a key: decode_header_value compares it to decide whether
// neighbouring words share a charset, so "UTF-8" and "utf-8*en" must come out alike.
std::string clean_charset(std::string_view charset) {
    std::string c(text::trim_white_space(charset));
    if (c.size() >= 2 && c.front() == '"' && c.back() == '"') c = c.substr(1, c.size() - 2);
    auto star = c.find('*'); // RFC 2231 language suffix: "utf-8*en"
    if (star != std::string::npos) c.erase(star);
    return text::fold_ascii_lower(c);
}

std::string unfold(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r' || c == '\n') continue; // a fold keeps the white space that follows it
        out.push_back(c);
    }
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Always yields a value; the optional only gives it the same type as decode_b, so that
// encoded_word_at can choose between them in one expression.
std::optional<std::string> decode_q(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Collects six bits per character and emits a byte once eight are held. For "SGk=", 'S' and 'G'
// leave 12 bits, giving 'H' with 4 over; 'k' makes 10, giving 'i' with 2 over, which are dropped
// at the '='. A character outside the alphabet refuses the whole word.
std::optional<std::string> decode_b(std::string_view text) {
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=') break;
        auto v = kAlphabet.find(c);
        if (v == std::string_view::npos) return std::nullopt;
        // Bits already emitted are shifted out at the top of the unsigned value; the mask below
        // hides those still there.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xff));
        }
    }
    return out;
}

struct EncodedWord {
    std::size_t end = 0; // just after the word in the header text
    std::string charset;
    std::string bytes;
};

// The encoded word "=?charset?B|Q?text?=" that starts at `pos`, when one does.
std::optional<EncodedWord> encoded_word_at(std::string_view s, std::size_t pos) {
    if (s.substr(pos, 2) != "=?") return std::nullopt;
    auto q1 = s.find('?', pos + 2);
    if (q1 == std::string_view::npos || q1 + 3 > s.size() || s[q1 + 2] != '?') return std::nullopt;
    // Setting bit 0x20 folds 'B' and 'Q' to lower case.
    char encoding = static_cast<char>(s[q1 + 1] | 0x20);
    if (encoding != 'b' && encoding != 'q') return std::nullopt;
    // The search starts after the third '?', since a Q payload may begin with '=' as in
    // "?q?=41?=", where that '?' and '=' would look like the end.
    auto close = s.find("?=", q1 + 3);
    if (close == std::string_view::npos) return std::nullopt;
    auto charset = s.substr(pos + 2, q1 - pos - 2);
    auto payload = s.substr(q1 + 3, close - q1 - 3);
    if (charset.empty() || payload.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
    auto bytes = encoding == 'b' ? decode_b(payload) : decode_q(payload);
    if (!bytes) return std::nullopt;
    return EncodedWord{close + 2, clean_charset(charset), std::move(*bytes)};
}

bool only_blanks(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

std::string bytes_to_utf8(std::string_view bytes, std::string_view charset) {
    std::string name = clean_charset(charset);
    if (!name.empty()) {
        // A known charset wins even when the bytes do not fit it; the guesses below are for a
        // missing or unknown name.
        if (auto converted = convert(bytes, name)) return *converted;
    }
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    return from_cp1252(bytes);
}

std::string decode_header_value(std::string_view raw) {
    std::string s = unfold(raw);
    std::string out;
    std::size_t plain_start = 0;
    // "=?utf-8?q?a?= =?utf-8?q?b?= c" gives "ab c": the blank between the words goes, their bytes
    // are joined, and " c" is added as the tail. Joining first matters when a multi-byte character
    // is split across two words.
    std::optional<EncodedWord> pending; // consecutive words of one charset are joined before conversion
    auto flush = [&] {
        if (pending) out += bytes_to_utf8(pending->bytes, pending->charset);
        pending.reset();
    };
    for (std::size_t i = 0; i < s.size();) {
        auto word = s[i] == '=' ? encoded_word_at(s, i) : std::nullopt;
        if (!word) {
            // Not a word: the character stays in the plain stretch that began at plain_start.
            ++i;
            continue;
        }
        std::string_view between = std::string_view(s).substr(plain_start, i - plain_start);
        // White space between two encoded words is dropped (RFC 2047 6.2).
        if (!(pending && only_blanks(between))) {
            // The waiting word precedes this text, so it must be written out first.
            flush();
            out += bytes_to_utf8(between);
        }
        i = plain_start = word->end;
        if (pending && pending->charset == word->charset) {
            pending->bytes += word->bytes;
        } else {
            flush();
            pending = std::move(word);
        }
    }
    flush();
    out += bytes_to_utf8(std::string_view(s).substr(plain_start));
    return std::string(text::trim_white_space(out));
}

} // namespace quill::inbox
