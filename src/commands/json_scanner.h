// The one strict JSON scanner (RFC 8259, strings of well-formed UTF-8) under every reader of JSON from outside: the
// tokens of a text that is whole in memory or read in pieces, and the loop that hands its keys, scalars and
// containers to a reader's events. Faults throw JsonParseError (json_parse.h) with an English description and, for
// faults in the text, the place.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace quill::commands {

// One scalar token: integers are told apart from numbers written with a fraction or an exponent (and from
// integers beyond 64 bits, which are read as reals).
struct JsonScalar {
    enum class Kind { null, boolean, integer, unsigned_integer, real, text };
    Kind kind = Kind::null;
    bool flag = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
    double real = 0;
    // The scanner's own string; a reader may move it away.
    std::string* text = nullptr;

    // The value of an integer token within the signed 64-bit range.
    std::optional<std::int64_t> as_int64() const {
        if (kind == Kind::integer) return integer;
        if (kind == Kind::unsigned_integer &&
            unsigned_integer <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(unsigned_integer);
        return std::nullopt;
    }
};

// The value of one scalar token as a document holds it; a text is moved out of the token.
nlohmann::json json_value(JsonScalar& token);

// Fills up to `size` bytes of `buffer` with the next part of a text; answers 0 at its end. May throw.
using JsonReadPiece = std::function<std::size_t(char* buffer, std::size_t size)>;

struct JsonScanOptions {
    // A leading byte-order mark is passed over instead of refused.
    bool allow_bom = false;
    // A string with escapes is decoded into room reserved for it at once, for texts that carry whole files in one
    // string.
    bool reserve_strings = false;
    // Whether the fault of a text without a value names its place too.
    bool place_missing_value = false;
};

// The tokens of one JSON text. Line feeds stand only in the white space between tokens (a string holds none
// unescaped), so the lines of a fault's place are counted as the white space is passed. A text read in pieces is
// held in a window that keeps only the token being read, so that a large file is never held whole.
class JsonScanner {
  public:
    explicit JsonScanner(std::string_view text, JsonScanOptions options = {});
    explicit JsonScanner(const JsonReadPiece& read, JsonScanOptions options = {});

    bool at_end() { return pos_ >= size_ && !refill(); }
    char peek() const { return data_[pos_]; }
    void advance() { ++pos_; }
    void expect(char c) {
        if (at_end() || peek() != c) fail_unexpected();
        ++pos_;
    }

    // The white space before the next token. Most tokens follow the one before at once or after one space.
    void skip_space() {
        if (pos_ < size_ && above_space(data_[pos_])) return;
        if (pos_ + 1 < size_ && data_[pos_] == ' ' && above_space(data_[pos_ + 1])) {
            ++pos_;
            return;
        }
        pass_space();
    }

    // The byte-order mark and the white space before the value; a text without one is a fault.
    void begin_text();
    // The white space after the value; anything else is a fault.
    void end_text();

    // The member key whose opening quote is due at the current position.
    std::string& key();
    // The scalar at the current position; a number is converted (and may then be too large) only if `convert`.
    JsonScalar& scalar(bool convert);

    [[noreturn]] static void fail(std::string message);
    [[noreturn]] void fail_here(const std::string& what) const;
    [[noreturn]] void fail_unexpected();

  private:
    // Bytes above the space character are neither white space nor control characters.
    static bool above_space(char c) { return static_cast<unsigned char>(c) > ' '; }
    bool refill();
    void pass_space();
    void forget(std::size_t count);
    void ensure(std::size_t n);
    std::string_view ahead(std::size_t n) const { return {data_ + pos_, std::min(n, size_ - pos_)}; }
    std::size_t raw_string_rest() const;
    void string();
    void escape();
    std::uint32_t hex4(std::size_t start);
    void literal(std::string_view word);
    void digits();
    void number(bool convert);
    double real_value(const char* first, const char* last, std::size_t start);

    const JsonReadPiece* read_ = nullptr;
    JsonScanOptions options_;
    std::string buffer_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    // Where the token being read began, kept in the window while more text is read.
    std::size_t token_ = std::numeric_limits<std::size_t>::max();
    bool ended_ = false;
    // The bytes the window no longer holds; the line feeds passed, and where the line after the last one began.
    std::size_t discarded_ = 0;
    std::size_t lines_ = 0;
    std::size_t line_start_ = 0;
    // The length of a byte-order mark passed over.
    std::size_t bom_ = 0;
    JsonScalar token_value_;
    // The last string read.
    std::string text_;
};

// Reads one JSON text from `in` and hands it to `events`, without recursion however deep the text nests:
//   bool reads_value()      whether the value at the current position is read (else only checked to be JSON)
//   void key(std::string&)  a member key of the open object
//   void scalar(JsonScalar&) a scalar value that is read
//   void open(bool object)  an object or array opens (also when it is only checked)
//   void close()            the innermost open container ends
template <class Events> void scan_json(JsonScanner& in, Events& events) {
    std::vector<char> closers;
    bool just_opened = false;
    const auto value = [&] {
        if (in.at_end()) in.fail_unexpected();
        const char c = in.peek();
        if (c == '{' || c == '[') {
            closers.push_back(c == '{' ? '}' : ']');
            in.advance();
            just_opened = true;
            events.open(c == '{');
            return;
        }
        const bool reads = events.reads_value();
        JsonScalar& token = in.scalar(reads);
        if (reads) events.scalar(token);
    };
    const auto close = [&] {
        in.advance();
        closers.pop_back();
        events.close();
    };

    in.begin_text();
    value();
    while (!closers.empty()) {
        in.skip_space();
        const char closer = closers.back();
        if (just_opened) {
            just_opened = false;
            if (!in.at_end() && in.peek() == closer) {
                close();
                continue;
            }
        } else if (!in.at_end() && in.peek() == ',') {
            in.advance();
            in.skip_space();
        } else {
            if (in.at_end() || in.peek() != closer) in.fail_unexpected();
            close();
            continue;
        }
        if (closer == '}') {
            events.key(in.key());
            in.skip_space();
            in.expect(':');
            in.skip_space();
        }
        value();
    }
    in.end_text();
}

} // namespace quill::commands
