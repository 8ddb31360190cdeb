/*
 * Turns HTML into plain text through a fixed series of passes, each taking the whole string and
 * returning a new one. Script and style blocks go first, then tags, then named entities and
 * numeric references are decoded, and white space is collapsed last. The white-space and length
 * helpers step through UTF-8 with one shared decoder that treats a malformed byte as a character
 * of its own, so broken input is carried along byte by byte and the loops still advance.
 */
#include "inbox/html_text.h"

#include <cstdint>
#include <optional>

#include "core/text.h"

namespace quill::inbox {

namespace {

// One above the highest code point, 0x10ffff, so it cannot be mistaken for a decoded character or
// for white space.
constexpr char32_t kInvalid = 0x110000;

// The code point that starts at `s[i]` and its length; an invalid byte reads as kInvalid with length 1.
std::pair<char32_t, std::size_t> code_point_at(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length; 0 marks a continuation byte or another byte that
    // cannot start a sequence.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (len == 1) return {b, 1};
    if (len == 0 || i + len > s.size()) return {kInvalid, 1};
    // Keeps the lead byte's payload bits, and each following byte adds six: e2 82 ac gives 0x2,
    // then 0x82, then 0x20ac.
    char32_t cp = len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c >> 6) != 0x2) return {kInvalid, 1};
        cp = (cp << 6) | (c & 0x3f);
    }
    return {cp, len};
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Writes no check of its own: the caller keeps surrogates and values above 0x10ffff out. For
// example, 0xe9 takes the second branch and becomes c3 a9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

// Folds only the needle, so the haystack must already be folded.
std::size_t find_ci(const std::string& folded_haystack, std::string_view needle, std::size_t from) {
    return folded_haystack.find(text::fold_ascii_lower(needle), from);
}

// Copies the stretches between matches and resumes after each match, so inserted text is not
// searched again. `from` must not be empty, or the search would match at the same place forever.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t start = 0;
    for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, start)) {
        out.append(text, start, pos - start);
        out.append(to);
        start = pos + from.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

std::string replace_tags(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '<') {
            auto close = text.find('>', i);
            if (close == std::string_view::npos) break; // an unclosed tag takes the rest with it
            out.push_back(' ');
            // The loop's own increment then steps past the '>', so "a<b>c" becomes "a c" and the
            // words stay apart.
            i = close;
        } else if (text[i] == '>') {
            out.push_back(' ');
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The number of a reference body ("65", "x41", "+65"), as a 32-bit unsigned value.
std::optional<std::uint32_t> reference_number(std::string_view body) {
    unsigned base = 10;
    if (!body.empty() && (body[0] == 'x' || body[0] == 'X')) {
        base = 16;
        body.remove_prefix(1);
    }
    if (!body.empty() && body[0] == '+') body.remove_prefix(1);
    if (body.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : body) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        n = n * base + digit;
        // Checked after every digit, so n fits 32 bits before the next multiplication and the
        // 64-bit value cannot overflow however long the body is. "x41" goes 4, then 65.
        if (n > 0xffffffffull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

std::string decode_numeric_references(std::string text) {
    std::size_t from = 0;
    for (;;) {
        auto amp = text.find("&#", from);
        if (amp == std::string::npos) return text;
        auto semi = text.find(';', amp + 2);
        if (semi == std::string::npos) return text;
        auto n = reference_number(std::string_view(text).substr(amp + 2, semi - amp - 2));
        // A reference that is no number, lies beyond Unicode or names a surrogate stays in the
        // text as written.
        if (!n || *n > 0x10ffff || (*n >= 0xd800 && *n <= 0xdfff)) {
            from = semi + 1;
            continue;
        }
        std::string ch;
        append_utf8(ch, *n);
        text.replace(amp, semi + 1 - amp, ch);
        // Continues behind the inserted character so that it cannot start a new reference:
        // "&#38;#65;" becomes "&#65;" and stays so.
        from = amp + ch.size();
    }
}

} // namespace

std::string strip_tag_blocks(std::string_view text, std::string_view tag) {
    std::string out(text);
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    for (;;) {
        // Offsets found in the folded copy are applied to `out`, so both must match byte for byte;
        // the copy is made anew because each replacement shifts them.
        std::string folded = text::fold_ascii_lower(out);
        auto start = find_ci(folded, open, 0);
        if (start == std::string::npos) return out;
        auto end = find_ci(folded, close, start);
        if (end != std::string::npos) {
            end += close.size();
        } else {
            // Without a closing tag only the opening tag goes, or everything to the end if that
            // has no '>' either.
            end = out.find('>', start);
            end = end == std::string::npos ? out.size() : end + 1;
        }
        out.replace(start, end - start, " ");
    }
}

std::string html_to_text(std::string_view html) {
    std::string text = strip_tag_blocks(strip_tag_blocks(html, "script"), "style");
    // Tags go before entities are decoded, so that a "<" written as "&lt;" survives as text.
    text = replace_tags(text);
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&nbsp;", " "},  {"&amp;", "&"}, {"&lt;", "<"},   {"&gt;", ">"},
        {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"},
    };
    for (const auto& [entity, replacement] : kEntities)
        text = replace_all(std::move(text), entity, replacement);
    return collapse_white_space(decode_numeric_references(std::move(text)));
}

std::string collapse_white_space(std::string_view text) {
    std::string out;
    bool pending_space = false;
    for (std::size_t i = 0; i < text.size();) {
        auto [cp, len] = code_point_at(text, i);
        if (is_white_space(cp)) {
            // A run is only remembered here and written before the next visible character, so
            // leading and trailing runs vanish: "  a \n b " gives "a b".
            pending_space = !out.empty();
        } else {
            if (pending_space) out.push_back(' ');
            pending_space = false;
            out.append(text.substr(i, len));
        }
        i += len;
    }
    return out;
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::size_t i = 0;
    // Advances by whole sequences, so the cut does not split a character; a text shorter than
    // `count` is returned entire.
    for (std::size_t n = 0; n < count && i < text.size(); ++n)
        i += code_point_at(text, i).second;
    return std::string(text.substr(0, i));
}

} // namespace quill::inbox
