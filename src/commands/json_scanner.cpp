#include "commands/json_scanner.h"

#include <bit>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands/json_parse.h"

namespace quill::commands {

namespace {

constexpr std::size_t kPiece = std::size_t(1) << 20;
constexpr std::size_t kNoToken = std::numeric_limits<std::size_t>::max();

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
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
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

// The scans below test eight bytes of a string or of white space at a time, as the bytes of one word.
constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighs = kOnes * 0x80;

// Eight bytes from `p` as one word, the first byte in its lowest bits.
std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The index of the first byte of `w` that is not zero (`w` is not zero).
std::size_t first_nonzero_byte(std::uint64_t w) {
    return static_cast<std::size_t>(std::countr_zero(w)) / 8;
}

// Where the run of plain string bytes from `p` on ends: at a quote, a backslash, a control character or a byte of
// 0x80 and above (a multi-byte UTF-8 sequence, judged by the caller), else at `end`. Eight bytes are tested at a
// time; each test below marks a byte's high bit, and although a borrow may mark bytes after the first match, no
// byte before it is ever marked, so the lowest mark is the first byte that ends the run.
const char* plain_run_end(const char* p, const char* end) {
    while (end - p >= 8) {
        const std::uint64_t w = load_word(p);
        const std::uint64_t quote = w ^ (kOnes * '"');
        const std::uint64_t backslash = w ^ (kOnes * '\\');
        const std::uint64_t control = (w - kOnes * 0x20) & ~w;
        const std::uint64_t marks =
            (w | control | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
        if (marks != 0) return p + first_nonzero_byte(marks);
        p += sizeof w;
    }
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
    }
    return p;
}

// Where the run of spaces from `p` on ends; the indentation of laid-out text is passed eight bytes at a time.
const char* spaces_end(const char* p, const char* end) {
    while (end - p >= 8) {
        const std::uint64_t others = load_word(p) ^ (kOnes * ' ');
        if (others != 0) return p + first_nonzero_byte(others);
        p += sizeof others;
    }
    while (p != end && *p == ' ')
        ++p;
    return p;
}

} // namespace

nlohmann::json json_value(JsonScalar& token) {
    using Json = nlohmann::json;
    switch (token.kind) {
    case JsonScalar::Kind::null:
        return Json(nullptr);
    case JsonScalar::Kind::boolean:
        return Json(token.flag);
    case JsonScalar::Kind::integer:
        return Json(token.integer);
    case JsonScalar::Kind::unsigned_integer:
        return Json(token.unsigned_integer);
    case JsonScalar::Kind::real:
        return Json(token.real);
    case JsonScalar::Kind::text:
        return Json(std::move(*token.text));
    }
    return Json(nullptr);
}

JsonScanner::JsonScanner(std::string_view text, JsonScanOptions options)
    : options_(options), data_(text.data()), size_(text.size()) {}

JsonScanner::JsonScanner(const JsonReadPiece& read, JsonScanOptions options) : read_(&read), options_(options) {}

// Reads more text into the window, keeping the bytes from the token being read (else from pos_) on.
bool JsonScanner::refill() {
    if (!read_ || ended_) return false;
    forget(std::min(token_, pos_));
    if (buffer_.size() - size_ < kPiece / 2) buffer_.resize(std::max(buffer_.size() * 2, size_ + kPiece));
    const std::size_t n = (*read_)(buffer_.data() + size_, buffer_.size() - size_);
    data_ = buffer_.data();
    if (n == 0) {
        ended_ = true;
        return false;
    }
    size_ += n;
    return true;
}

// Drops the first `count` bytes of the window.
void JsonScanner::forget(std::size_t count) {
    if (count == 0) return;
    std::memmove(buffer_.data(), buffer_.data() + count, size_ - count);
    size_ -= count;
    pos_ -= count;
    if (token_ != kNoToken) token_ -= count;
    discarded_ += count;
}

// At least `n` bytes from pos_ in the window, unless the text ends before.
void JsonScanner::ensure(std::size_t n) {
    const std::size_t saved = token_;
    token_ = pos_;
    while (size_ - pos_ < n && refill()) {
    }
    token_ = saved;
}

void JsonScanner::pass_space() {
    for (;;) {
        const char* p = data_ + pos_;
        const char* const end = data_ + size_;
        for (; (p = spaces_end(p, end)) != end; ++p) {
            const char c = *p;
            if (c == '\n') {
                ++lines_;
                line_start_ = discarded_ + static_cast<std::size_t>(p - data_) + 1;
            } else if (c != '\t' && c != '\r') {
                pos_ = static_cast<std::size_t>(p - data_);
                return;
            }
        }
        pos_ = size_;
        if (!refill()) return;
    }
}

void JsonScanner::begin_text() {
    ensure(3);
    if (ahead(3) == "\xEF\xBB\xBF") {
        if (!options_.allow_bom) fail("a byte-order mark precedes the JSON text");
        // Places are counted from after the mark.
        pos_ = bom_ = line_start_ = 3;
    }
    skip_space();
    if (!at_end()) return;
    const char* what = discarded_ + size_ == bom_ ? "the JSON text is empty" : "the JSON text holds no value";
    if (options_.place_missing_value) fail_here(what);
    fail(what);
}

void JsonScanner::end_text() {
    skip_space();
    if (!at_end()) fail_here("unexpected text after the JSON value");
}

void JsonScanner::fail(std::string message) {
    throw JsonParseError(std::move(message));
}

// Faults in the text name where they are, counted in lines and bytes from 1.
void JsonScanner::fail_here(const std::string& what) const {
    const std::size_t at = std::min(pos_, size_);
    const std::size_t column = discarded_ + at - line_start_ + 1;
    fail(what + " at line " + std::to_string(1 + lines_) + ", column " + std::to_string(column));
}

void JsonScanner::fail_unexpected() {
    if (at_end()) fail_here("the JSON text ends before its value is complete");
    const auto c = static_cast<unsigned char>(peek());
    if (c >= 0x21 && c < 0x7F) fail_here(std::string("unexpected character '") + static_cast<char>(c) + "'");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", c);
    fail_here(std::string("unexpected byte ") + hex);
}

std::string& JsonScanner::key() {
    if (at_end() || peek() != '"') fail_unexpected();
    string();
    return text_;
}

JsonScalar& JsonScanner::scalar(bool convert) {
    token_value_ = {};
    switch (peek()) {
    case '"':
        string();
        token_value_.kind = JsonScalar::Kind::text;
        token_value_.text = &text_;
        break;
    case 't':
        literal("true");
        token_value_.kind = JsonScalar::Kind::boolean;
        token_value_.flag = true;
        break;
    case 'f':
        literal("false");
        token_value_.kind = JsonScalar::Kind::boolean;
        break;
    case 'n':
        literal("null");
        break;
    default:
        if (peek() != '-' && !is_digit(peek())) fail_unexpected();
        number(convert);
    }
    return token_value_;
}

void JsonScanner::literal(std::string_view word) {
    ensure(word.size());
    if (ahead(word.size()) != word) fail_here("invalid literal");
    pos_ += word.size();
}

// At most the number of bytes from pos_ (inside a string, not within an escape) to the string's closing quote in
// the window: the decoded rest is never longer, so reserving it spares the copies of a growing string.
std::size_t JsonScanner::raw_string_rest() const {
    const std::string_view text(data_, size_);
    std::size_t at = pos_;
    for (;;) {
        const std::size_t quote = text.find('"', at);
        if (quote == std::string_view::npos) return size_ - pos_;
        std::size_t slashes = 0;
        while (quote - slashes > pos_ && text[quote - slashes - 1] == '\\')
            ++slashes;
        if (slashes % 2 == 0) return quote - pos_;
        at = quote + 1;
    }
}

// The string whose opening quote is at pos_, decoded into text_ a run of plain characters at a time.
void JsonScanner::string() {
    text_.clear();
    // A string without escapes is appended in one piece of its own length; one with escapes is reserved at its
    // first escape.
    bool reserved = !options_.reserve_strings;
    ++pos_;
    for (;;) {
        const char* const end = data_ + size_;
        const char* const run = data_ + pos_;
        const char* p = run;
        for (;;) {
            p = plain_run_end(p, end);
            if (p == end || static_cast<unsigned char>(*p) < 0x80) break;
            const std::size_t n =
                utf8_sequence(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end));
            if (n == 0) break;
            p += n;
        }
        text_.append(run, static_cast<std::size_t>(p - run));
        pos_ = static_cast<std::size_t>(p - data_);
        if (p == end) {
            if (!refill()) fail_here("the JSON text ends inside a string");
            continue;
        }
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            ++pos_;
            return;
        }
        if (c == '\\') {
            if (!reserved) {
                text_.reserve(text_.size() + raw_string_rest());
                reserved = true;
            }
            escape();
            continue;
        }
        if (c < 0x20) fail_here("a control character inside a string");
        // A sequence the window's end may have cut is judged once the rest of it is read.
        ensure(4);
        const auto* at = reinterpret_cast<const unsigned char*>(data_) + pos_;
        const std::size_t n = utf8_sequence(at, reinterpret_cast<const unsigned char*>(data_) + size_);
        if (n == 0) fail_here("invalid UTF-8 inside a string");
        text_.append(reinterpret_cast<const char*>(at), n);
        pos_ += n;
    }
}

// One escape at pos_ (its backslash), appended to text_; pos_ moves past it.
void JsonScanner::escape() {
    ensure(12);
    const std::size_t start = pos_;
    if (pos_ + 1 >= size_) fail_here("the JSON text ends inside a string");
    const char kind = data_[pos_ + 1];
    pos_ += 2;
    switch (kind) {
    case '"':
    case '\\':
    case '/':
        text_ += kind;
        return;
    case 'b':
        text_ += '\b';
        return;
    case 'f':
        text_ += '\f';
        return;
    case 'n':
        text_ += '\n';
        return;
    case 'r':
        text_ += '\r';
        return;
    case 't':
        text_ += '\t';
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
        if (ahead(2) != "\\u") {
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
    append_utf8(text_, code);
}

// Four hexadecimal digits at pos_ (already in the window); a fault is reported at the escape at `start`.
std::uint32_t JsonScanner::hex4(std::size_t start) {
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = pos_ < size_ ? hex_value(data_[pos_]) : -1;
        if (digit < 0) {
            pos_ = start;
            fail_here("an invalid \\u escape inside a string");
        }
        code = code * 16 + static_cast<std::uint32_t>(digit);
        ++pos_;
    }
    return code;
}

void JsonScanner::digits() {
    if (at_end() || !is_digit(peek())) fail_here("invalid number");
    while (!at_end() && is_digit(peek()))
        ++pos_;
}

// Integers become signed (negative) or unsigned values, and anything else or too large for 64 bits a double.
void JsonScanner::number(bool convert) {
    token_ = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (!at_end() && peek() == '0')
        ++pos_;
    else
        digits();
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
    const std::size_t start = token_;
    token_ = kNoToken;
    if (!convert) return;
    const char* first = data_ + start;
    const char* last = data_ + pos_;
    JsonScalar& s = token_value_;
    if (integral && negative && std::from_chars(first, last, s.integer).ec == std::errc()) {
        s.kind = JsonScalar::Kind::integer;
    } else if (integral && !negative && std::from_chars(first, last, s.unsigned_integer).ec == std::errc()) {
        s.kind = JsonScalar::Kind::unsigned_integer;
    } else {
        s.kind = JsonScalar::Kind::real;
        s.real = real_value(first, last, start);
    }
}

double JsonScanner::real_value(const char* first, const char* last, std::size_t start) {
    double v = 0;
    if (std::from_chars(first, last, v).ec != std::errc::result_out_of_range) return v;
    // Beyond a double either way: strtod (in the C locale, whatever the desktop's) tells an overflow, refused, from
    // an underflow, read as the nearest value, zero or subnormal.
    static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
    v = ::strtod_l(std::string(first, last).c_str(), nullptr, c_locale);
    if (std::isinf(v)) {
        pos_ = start;
        fail_here("a number too large for a double");
    }
    return v;
}

} // namespace quill::commands
