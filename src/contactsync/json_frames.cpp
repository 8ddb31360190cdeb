#include "contactsync/json_frames.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace quill::contactsync::detail {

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

// Reads the JSON text (RFC 8259) and hands each key, scalar and container to the frame on top of the stack, without
// recursion however deep the text nests. A value that its frame passes over is checked but never converted, so
// that no number under an unknown key is too large. The text is either whole in memory or read in pieces into a
// window that keeps only the token being read, so that a large file is never held whole.
class EventReader {
  public:
    EventReader(std::string_view text, Frame& root) : data_(text.data()), size_(text.size()) {
        frames_.push_back(&root);
    }
    EventReader(const ReadPiece& read, Frame& root) : read_(&read) { frames_.push_back(&root); }

    void run() {
        skip_space();
        if (at_end()) fail_here(discarded_ + size_ == 0 ? "the JSON text is empty" : "the JSON text holds no value");
        begin_value();
        while (!closers_.empty()) {
            skip_space();
            const char closer = closers_.back();
            if (just_opened_) {
                just_opened_ = false;
                if (!at_end() && peek() == closer) {
                    ++pos_;
                    close();
                    continue;
                }
            } else if (!at_end() && peek() == ',') {
                ++pos_;
                skip_space();
            } else {
                expect(closer);
                close();
                continue;
            }
            if (closer == '}') member_key();
            begin_value();
        }
        skip_space();
        if (!at_end()) fail_here("unexpected text after the JSON value");
    }

    // The places of the open frames, outermost first, for a fault's description.
    std::string where() const {
        std::string out;
        for (const Frame* frame : frames_) {
            if (!frame) continue;
            std::string part = frame->where();
            if (part.empty()) continue;
            out += part;
            out += ": ";
        }
        return out;
    }

  private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    static constexpr std::size_t kNoToken = std::numeric_limits<std::size_t>::max();

    // Reads more text into the window, keeping the bytes from the token being read (else from pos_) on.
    bool refill() {
        if (!read_ || ended_) return false;
        const std::size_t keep = std::min(token_, pos_);
        forget(keep);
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
    void forget(std::size_t count) {
        if (count == 0) return;
        std::memmove(buffer_.data(), buffer_.data() + count, size_ - count);
        size_ -= count;
        pos_ -= count;
        if (token_ != kNoToken) token_ -= count;
        discarded_ += count;
    }

    bool at_end() { return pos_ >= size_ && !refill(); }
    char peek() const { return data_[pos_]; }
    // At least `n` bytes from pos_ in the window, unless the text ends before.
    void ensure(std::size_t n) {
        const std::size_t saved = token_;
        token_ = pos_;
        while (size_ - pos_ < n && refill()) {
        }
        token_ = saved;
    }
    std::string_view ahead(std::size_t n) const { return {data_ + pos_, std::min(n, size_ - pos_)}; }

    // The frame that reads the value at the current position; null while a passed-over value is read.
    Frame* reading() const {
        Frame* top = frames_.back();
        return top && !top->skips_value() ? top : nullptr;
    }

    // Line feeds stand only in the white space between tokens (a string holds none unescaped), so the lines are
    // counted here as they are passed.
    void skip_space() {
        for (;;) {
            const char* p = data_ + pos_;
            const char* const end = data_ + size_;
            for (; p != end; ++p) {
                const char c = *p;
                if (c == '\n') {
                    ++lines_;
                    line_start_ = discarded_ + static_cast<std::size_t>(p - data_) + 1;
                } else if (!is_space(c)) {
                    pos_ = static_cast<std::size_t>(p - data_);
                    return;
                }
            }
            pos_ = size_;
            if (!refill()) return;
        }
    }

    // Faults in the text name where they are, counted in lines and bytes from 1.
    [[noreturn]] void fail_here(const std::string& what) const {
        const std::size_t at = std::min(pos_, size_);
        const std::size_t column = discarded_ + at - line_start_ + 1;
        fault(what + " at line " + std::to_string(1 + lines_) + ", column " + std::to_string(column));
    }

    [[noreturn]] void fail_unexpected() {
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

    void member_key() {
        if (at_end() || peek() != '"') fail_unexpected();
        string();
        if (Frame* top = frames_.back()) top->key(text_buffer_);
        skip_space();
        expect(':');
        skip_space();
    }

    // Reads a scalar, or opens a container whose members the main loop then reads.
    void begin_value() {
        if (at_end()) fail_unexpected();
        Frame* frame = reading();
        switch (peek()) {
        case '{':
        case '[':
            open(frame, peek() == '{');
            return;
        case '"': {
            string();
            if (!frame) return;
            Scalar s;
            s.kind = Scalar::Kind::text;
            s.text = &text_buffer_;
            frame->scalar(s);
            return;
        }
        case 't':
            return literal("true", frame, [](Scalar& s) {
                s.kind = Scalar::Kind::boolean;
                s.flag = true;
            });
        case 'f':
            return literal("false", frame, [](Scalar& s) { s.kind = Scalar::Kind::boolean; });
        case 'n':
            return literal("null", frame, [](Scalar&) {});
        default:
            if (peek() == '-' || is_digit(peek())) return number(frame);
            fail_unexpected();
        }
    }

    void open(Frame* frame, bool object) {
        closers_.push_back(object ? '}' : ']');
        ++pos_;
        just_opened_ = true;
        if (!frame) {
            frames_.push_back(nullptr);
            return;
        }
        owned_.push_back(frame->open(object));
        frames_.push_back(owned_.back().get());
    }

    void close() {
        closers_.pop_back();
        if (Frame* top = frames_.back()) {
            top->close();
            owned_.pop_back();
        }
        frames_.pop_back();
    }

    template <class Fill> void literal(std::string_view word, Frame* frame, Fill fill) {
        ensure(word.size());
        if (ahead(word.size()) != word) fail_here("invalid literal");
        pos_ += word.size();
        if (!frame) return;
        Scalar s;
        fill(s);
        frame->scalar(s);
    }

    // The string whose opening quote is at pos_, decoded into text_buffer_.
    void string() {
        text_buffer_.clear();
        ++pos_;
        for (;;) {
            const auto* p = reinterpret_cast<const unsigned char*>(data_) + pos_;
            const auto* end = reinterpret_cast<const unsigned char*>(data_) + size_;
            const auto* run = p;
            while (p != end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\')
                ++p;
            text_buffer_.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            pos_ = static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(data_));
            if (p == end) {
                if (!refill()) fail_here("the JSON text ends inside a string");
                continue;
            }
            const unsigned char c = *p;
            if (c == '"') {
                ++pos_;
                return;
            }
            if (c == '\\') {
                escape();
            } else if (c < 0x20) {
                fail_here("a control character inside a string");
            } else {
                ensure(4);
                const auto* at = reinterpret_cast<const unsigned char*>(data_) + pos_;
                const std::size_t n = utf8_sequence(at, reinterpret_cast<const unsigned char*>(data_) + size_);
                if (n == 0) fail_here("invalid UTF-8 inside a string");
                text_buffer_.append(reinterpret_cast<const char*>(at), n);
                pos_ += n;
            }
        }
    }

    // One escape at pos_ (its backslash); pos_ moves past it.
    void escape() {
        ensure(12);
        const std::size_t start = pos_;
        if (pos_ + 1 >= size_) fail_here("the JSON text ends inside a string");
        const char kind = data_[pos_ + 1];
        pos_ += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            text_buffer_ += kind;
            return;
        case 'b':
            text_buffer_ += '\b';
            return;
        case 'f':
            text_buffer_ += '\f';
            return;
        case 'n':
            text_buffer_ += '\n';
            return;
        case 'r':
            text_buffer_ += '\r';
            return;
        case 't':
            text_buffer_ += '\t';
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
        append_utf8(text_buffer_, code);
    }

    // Four hexadecimal digits at pos_ (already in the window); a fault is reported at the escape at `start`.
    std::uint32_t hex4(std::size_t start) {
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

    void digits() {
        if (at_end() || !is_digit(peek())) fail_here("invalid number");
        while (!at_end() && is_digit(peek()))
            ++pos_;
    }

    // Integers become signed (negative) or unsigned values, and anything else or too large for 64 bits a double.
    void number(Frame* frame) {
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
        if (!frame) return;
        const char* first = data_ + start;
        const char* last = data_ + pos_;
        Scalar s;
        if (integral && negative && std::from_chars(first, last, s.integer).ec == std::errc()) {
            s.kind = Scalar::Kind::integer;
        } else if (integral && !negative && std::from_chars(first, last, s.unsigned_integer).ec == std::errc()) {
            s.kind = Scalar::Kind::unsigned_integer;
        } else {
            s.kind = Scalar::Kind::real;
            s.real = real_value(first, last, start);
        }
        frame->scalar(s);
    }

    double real_value(const char* first, const char* last, std::size_t start) {
        double v = 0;
        if (std::from_chars(first, last, v).ec != std::errc::result_out_of_range) return v;
        // Beyond a double either way: strtod (in the C locale, whatever the desktop's) tells an overflow, refused,
        // from an underflow, read as the nearest value, zero or subnormal.
        static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
        v = ::strtod_l(std::string(first, last).c_str(), nullptr, c_locale);
        if (std::isinf(v)) {
            pos_ = start;
            fail_here("a number too large for a double");
        }
        return v;
    }

    const ReadPiece* read_ = nullptr;
    std::string buffer_;
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
    // Where the number being read began, kept in the window while more text is read.
    std::size_t token_ = kNoToken;
    bool ended_ = false;
    // The bytes the window no longer holds; the line feeds passed, and where the line after the last one began.
    std::size_t discarded_ = 0;
    std::size_t lines_ = 0;
    std::size_t line_start_ = 0;
    // One entry per open container: the frame that reads it (null while passing a value over) and its closer.
    std::vector<Frame*> frames_;
    std::vector<char> closers_;
    std::vector<std::unique_ptr<Frame>> owned_;
    bool just_opened_ = false;
    // The last string read; a frame may move it away.
    std::string text_buffer_;
};

// Hands the first three bytes on after checking that they are no byte-order mark.
class BomCheck {
  public:
    explicit BomCheck(const ReadPiece& read) : read_(read) {}
    std::size_t operator()(char* buffer, std::size_t size) {
        if (checked_) return read_(buffer, size);
        checked_ = true;
        std::size_t got = 0;
        while (got < 3) {
            const std::size_t n = read_(head_ + got, 3 - got);
            if (n == 0) break;
            got += n;
        }
        if (std::string_view(head_, got) == "\xEF\xBB\xBF") fault("a byte-order mark precedes the JSON text");
        if (size < got) fault("a reading buffer is too small"); // the reader's pieces are far larger
        std::memcpy(buffer, head_, got);
        if (got < 3) return got;
        return got + read_(buffer + got, size - got);
    }

  private:
    const ReadPiece& read_;
    bool checked_ = false;
    char head_[3] = {};
};

} // namespace

void parse_document(std::string_view text, Frame& root) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") fault("a byte-order mark precedes the JSON text");
    EventReader reader(text, root);
    try {
        reader.run();
    } catch (const DataFault& f) {
        throw DataFault(reader.where() + f.what());
    }
}

void parse_document(const ReadPiece& read, Frame& root) {
    BomCheck checked(read);
    const ReadPiece pieces = std::ref(checked);
    EventReader reader(pieces, root);
    try {
        reader.run();
    } catch (const DataFault& f) {
        throw DataFault(reader.where() + f.what());
    }
}

Json scalar_value(Scalar& v) {
    switch (v.kind) {
    case Scalar::Kind::null:
        return Json(nullptr);
    case Scalar::Kind::boolean:
        return Json(v.flag);
    case Scalar::Kind::integer:
        return Json(v.integer);
    case Scalar::Kind::unsigned_integer:
        return Json(v.unsigned_integer);
    case Scalar::Kind::real:
        return Json(v.real);
    case Scalar::Kind::text:
        return Json(std::move(*v.text));
    }
    return Json(nullptr);
}

Json& ValueFrame::target() {
    if (container_.is_array()) {
        container_.push_back(nullptr);
        return container_.back();
    }
    Json* slot = slot_;
    slot_ = nullptr;
    return *slot;
}

void ValueFrame::scalar(Scalar& value) {
    target() = scalar_value(value);
}

std::unique_ptr<Frame> ValueFrame::open(bool object) {
    if (depth_ >= kMaxValueDepth)
        fault("a custom value is nested deeper than " + std::to_string(kMaxValueDepth) + " levels");
    Json& child = target();
    child = object ? Json::object() : Json::array();
    return std::make_unique<ValueFrame>(child, depth_ + 1);
}

} // namespace quill::contactsync::detail
