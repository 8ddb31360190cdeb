#include "commands/json_parse.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace quill::commands {

namespace {

using Json = nlohmann::json;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The length of the well-formed UTF-8 sequence that starts at `p` (its first byte is 0x80 or above), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
    const std::size_t left = static_cast<std::size_t>(end - p);
    const auto tail = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    const unsigned char c = p[0];
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 1 + 1 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 2) return 0;
        // No overlong forms (E0 A0..) and no surrogates (ED ..9F).
        if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;
        return tail(1) && tail(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 2) return 0;
        // No overlong forms (F0 90..) and nothing beyond U+10FFFF (F4 ..8F).
        if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;
        return tail(1) && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// Reads one JSON text (RFC 8259) into a document. Strings are copied a run of plain characters at a time into a
// value reserved once, so that a command carrying a large file is read quickly and without a second full copy.
class Reader {
  public:
    Reader(std::string_view text, const JsonParseOptions& options) : text_(text), options_(options) {}

    Json document() {
        skip_space();
        if (at_end()) fail(text_.empty() ? "the JSON text is empty" : "the JSON text holds no value");
        Json root = value(0);
        skip_space();
        if (!at_end()) fail_here("unexpected text after the JSON value");
        return root;
    }

  private:
    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_space() {
        while (!at_end() && is_space(peek()))
            ++pos_;
    }

    [[noreturn]] static void fail(std::string message) { throw JsonParseError(std::move(message)); }

    // Faults in the text name where they are, counted in lines and bytes from 1.
    [[noreturn]] void fail_here(const std::string& what) const {
        const std::size_t at = std::min(pos_, text_.size());
        const std::string_view before = text_.substr(0, at);
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
        const std::size_t line_start = before.rfind('\n');
        const std::size_t column = line_start == std::string_view::npos ? at + 1 : at - line_start;
        fail(what + " at line " + std::to_string(line) + ", column " + std::to_string(column));
    }

    [[noreturn]] void fail_unexpected() const {
        if (at_end()) fail_here("the JSON text ends before its value is complete");
        const auto c = static_cast<unsigned char>(peek());
        if (c >= 0x21 && c < 0x7F) fail_here(std::string("unexpected character '") + static_cast<char>(c) + "'");
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", c);
        fail_here(std::string("unexpected byte ") + hex);
    }

    void expect(char c) {
        if (at_end() || peek() != c) fail_unexpected();
        ++pos_;
    }

    Json value(int depth) {
        if (at_end()) fail_unexpected();
        switch (peek()) {
        case '{':
            return object(depth);
        case '[':
            return array(depth);
        case '"':
            return Json(string());
        case 't':
            return literal("true", Json(true));
        case 'f':
            return literal("false", Json(false));
        case 'n':
            return literal("null", Json(nullptr));
        default:
            if (peek() == '-' || is_digit(peek())) return number();
            fail_unexpected();
        }
    }

    void enter(int depth) const {
        if (depth >= options_.max_depth) fail("nesting deeper than " + std::to_string(options_.max_depth) + " levels");
    }

    // The members or elements of the container whose opening bracket is at pos_, each read by `read_one`, up to
    // the bracket `close`.
    template <class ReadOne> void items(int depth, char close, ReadOne read_one) {
        enter(depth);
        ++pos_;
        skip_space();
        if (!at_end() && peek() == close) {
            ++pos_;
            return;
        }
        for (;;) {
            skip_space();
            read_one();
            skip_space();
            if (at_end() || peek() != ',') break;
            ++pos_;
        }
        expect(close);
    }

    Json object(int depth) {
        Json object = Json::object();
        items(depth, '}', [&] {
            if (at_end() || peek() != '"') fail_unexpected();
            std::string key = string();
            if (options_.refuse_duplicate_keys && object.contains(key)) fail("duplicate key \"" + key + "\"");
            skip_space();
            expect(':');
            skip_space();
            // A repeated key keeps its last value: the later member replaces the earlier one.
            object[std::move(key)] = value(depth + 1);
        });
        return object;
    }

    Json array(int depth) {
        Json array = Json::array();
        items(depth, ']', [&] { array.push_back(value(depth + 1)); });
        return array;
    }

    Json literal(std::string_view word, Json result) {
        if (text_.substr(pos_, word.size()) != word) fail_here("invalid literal");
        pos_ += word.size();
        return result;
    }

    // At most the number of bytes between the opening quote at pos_ and its closing quote: the decoded text is
    // never longer, so reserving it spares the copies of a growing string.
    std::size_t raw_string_length() const {
        std::size_t at = pos_ + 1;
        for (;;) {
            const std::size_t quote = text_.find('"', at);
            if (quote == std::string_view::npos) return text_.size() - pos_ - 1;
            std::size_t slashes = 0;
            while (quote - slashes > pos_ + 1 && text_[quote - slashes - 1] == '\\')
                ++slashes;
            if (slashes % 2 == 0) return quote - pos_ - 1;
            at = quote + 1;
        }
    }

    std::string string() {
        std::string out;
        out.reserve(raw_string_length());
        ++pos_;
        const auto* begin = reinterpret_cast<const unsigned char*>(text_.data());
        const auto* end = begin + text_.size();
        const auto* p = begin + pos_;
        const auto* run = p;
        for (;;) {
            if (p == end) {
                pos_ = text_.size();
                fail_here("the JSON text ends inside a string");
            }
            const unsigned char c = *p;
            if (c == '"' || c == '\\') {
                out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
                pos_ = static_cast<std::size_t>(p - begin);
                if (c == '"') {
                    ++pos_;
                    return out;
                }
                escape(out);
                p = begin + pos_;
                run = p;
            } else if (c < 0x20) {
                pos_ = static_cast<std::size_t>(p - begin);
                fail_here("a control character inside a string");
            } else if (c < 0x80) {
                ++p;
            } else {
                const std::size_t n = utf8_sequence(p, end);
                if (n == 0) {
                    pos_ = static_cast<std::size_t>(p - begin);
                    fail_here("invalid UTF-8 inside a string");
                }
                p += n;
            }
        }
    }

    // One escape at pos_ (its backslash), appended to `out`; pos_ moves past it.
    void escape(std::string& out) {
        const std::size_t start = pos_;
        if (pos_ + 1 >= text_.size()) fail_here("the JSON text ends inside a string");
        const char kind = text_[pos_ + 1];
        pos_ += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            out += kind;
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            break;
        default:
            pos_ = start;
            fail_here("an invalid escape inside a string");
        }
        std::uint32_t code = hex4(start);
        if (code >= 0xDC00 && code <= 0xDFFF) {
            pos_ = start;
            fail_here("a low surrogate without its high surrogate");
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
                pos_ = start;
                fail_here("a high surrogate without its low surrogate");
            }
            pos_ += 2;
            const std::uint32_t low = hex4(start);
            if (low < 0xDC00 || low > 0xDFFF) {
                pos_ = start;
                fail_here("a high surrogate without its low surrogate");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, code);
    }

    // Four hexadecimal digits at pos_; a fault is reported at the escape that began at `start`.
    std::uint32_t hex4(std::size_t start) {
        std::uint32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = pos_ < text_.size() ? hex_value(text_[pos_]) : -1;
            if (digit < 0) {
                pos_ = start;
                fail_here("an invalid \\u escape inside a string");
            }
            code = code * 16 + static_cast<std::uint32_t>(digit);
            ++pos_;
        }
        return code;
    }

    void digits() {
        if (at_end() || !is_digit(peek())) fail_here("invalid number");
        while (!at_end() && is_digit(peek()))
            ++pos_;
    }

    // Integers become signed (negative) or unsigned values, and anything else or too large for 64 bits a double.
    Json number() {
        const std::size_t start = pos_;
        const bool negative = peek() == '-';
        if (negative) ++pos_;
        if (!at_end() && peek() == '0') {
            ++pos_;
        } else {
            digits();
        }
        bool integral = true;
        if (!at_end() && peek() == '.') {
            ++pos_;
            digits();
            integral = false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            digits();
            integral = false;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) return Json(v);
            } else {
                std::uint64_t v = 0;
                if (std::from_chars(first, last, v).ec == std::errc()) return Json(v);
            }
        }
        double v = 0;
        if (std::from_chars(first, last, v).ec == std::errc::result_out_of_range) {
            // Beyond a double either way: strtod (in the C locale, whatever the desktop's) tells an overflow,
            // refused, from an underflow, read as the nearest value, zero or subnormal.
            static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
            v = ::strtod_l(std::string(first, last).c_str(), nullptr, c_locale);
            if (std::isinf(v)) {
                pos_ = start;
                fail_here("a number too large for a double");
            }
        }
        return Json(v);
    }

    std::string_view text_;
    const JsonParseOptions& options_;
    std::size_t pos_ = 0;
};

} // namespace

nlohmann::json parse_json(std::string_view text, const JsonParseOptions& options) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        if (!options.allow_bom) throw JsonParseError("a byte-order mark precedes the JSON text");
        text.remove_prefix(3);
    }
    return Reader(text, options).document();
}

} // namespace quill::commands
