/*
 * Appends compact JSON text to a string that the caller owns. Every call that starts a key or a
 * value first runs separate(), which works out from has_member_ and after_key_ whether a comma is
 * due. document() walks a tree by calling these same methods. Keys and texts share one pass that
 * repairs UTF-8 and escapes, while reals go through format_real(). The caller must pair every
 * begin with its end and, inside an object, write a key before each value.
 */
#include "commands/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace quill::commands {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_continuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 with `bad` set to the length of the maximal
// invalid subpart that one replacement character stands for.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad) {
    // `s` must not be empty; append_text() calls this only with at least one byte left.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t len = 0;
    // These bounds apply to the second byte alone; later bytes need only be continuations.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 < 0x80) return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        // A lower second byte would be an overlong form: E0 80 80 would spell U+0000 in three
        // bytes.
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F; // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F; // nothing above U+10FFFF
    } else {
        // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5 to FF
        // end here, one byte at a time.
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < len; ++i) {
        if (i >= s.size()) {
            bad = i;
            return 0;
        }
        const auto c = static_cast<unsigned char>(s[i]);
        const bool ok = i == 1 ? (c >= lo && c <= hi) : is_continuation(c);
        if (!ok) {
            // The offending byte is not counted, so the caller examines it again as a possible
            // start: E2 82 41 gives `bad` = 2, one replacement character, and the "A" survives.
            bad = i;
            return 0;
        }
    }
    return len;
}

// A byte that a JSON string holds as it is: printable ASCII other than the quote and the backslash.
bool is_plain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

void append_escape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\t':
        out += "\\t";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\r':
        out += "\\r";
        break;
    default: {
        const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escaped, sizeof escaped);
    }
    }
}

// Appends `text` with invalid UTF-8 replaced and, when `escape` is set, JSON escapes; runs of bytes that stay as
// they are go in with one append each.
void append_text(std::string& out, std::string_view text, bool escape) {
    // The bytes from `run` up to `i` have been checked and can be copied unchanged; each
    // replacement or escape must flush them first to keep the output in order.
    std::size_t run = 0; // start of the bytes not yet appended
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t bad = 0;
            const std::size_t len = utf8_sequence(text.substr(i), bad);
            if (len != 0) {
                i += len;
                continue;
            }
            out.append(text.data() + run, i - run);
            out += kReplacement;
            i += bad;
            run = i;
        } else if (!escape || is_plain(c)) {
            ++i;
        } else {
            out.append(text.data() + run, i - run);
            append_escape(out, c);
            run = ++i;
        }
    }
    // Flushes the tail; a text that needed no change is copied whole by this single append.
    out.append(text.data() + run, text.size() - run);
}

void append_escaped(std::string& out, std::string_view text) {
    append_text(out, text, true);
}

template <class Integer> void append_integer(std::string& out, Integer value) {
    // The longest 64-bit values, signed or unsigned, take 20 characters, so the conversion cannot
    // run out of room.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}

} // namespace

void append_valid_utf8(std::string& out, std::string_view text) {
    append_text(out, text, false);
}

std::string format_real(double value) {
    if (!std::isfinite(value)) return "null";
    // Zero lies below the plain-notation range and would otherwise come out in exponent form, as
    // "0e0".
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

    // Shortest round-trip digits in scientific form, e.g. "1.5e-07".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char ch : sci.substr(0, e_pos))
        if (ch != '.') digits += ch;
    // atoi takes the sign and the leading zero, so "-07" gives -7 and "+20" gives 20.
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-5 && magnitude < 1e16) {
        if (exponent >= 0) {
            const auto int_len = static_cast<std::size_t>(exponent) + 1;
            // For 1500 the digits are "15" and the exponent 3, so int_len is 4 and two zeros are
            // added: "1500.0". For 12.5, "125" is split after two digits.
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            // For 0.00015 the exponent is -4, so three zeros go before "15".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    // Writing the exponent from the integer drops its plus sign and padding: 1e16 gives "1e16" and
    // 1.5e-07 gives "1.5e-7".
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(exponent);
    return out;
}

void JsonWriter::separate() {
    // The value after a key belongs to a member whose comma was settled when key() ran, so it only
    // clears the flag.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!has_member_.empty()) {
        if (has_member_.back()) out_ += ',';
        has_member_.back() = true;
    }
}

void JsonWriter::begin_object() {
    separate();
    // Runs after separate(), so that the comma is decided by the parent's entry before this object
    // pushes its own.
    out_ += '{';
    has_member_.push_back(false);
}

void JsonWriter::end_object() {
    out_ += '}';
    has_member_.pop_back();
}

void JsonWriter::begin_array() {
    separate();
    out_ += '[';
    has_member_.push_back(false);
}

void JsonWriter::end_array() {
    out_ += ']';
    has_member_.pop_back();
}

void JsonWriter::key(std::string_view name) {
    separate();
    out_ += '"';
    append_escaped(out_, name);
    out_ += "\":";
    after_key_ = true;
}

void JsonWriter::null() {
    separate();
    out_ += "null";
}

void JsonWriter::text(std::string_view value) {
    separate();
    out_ += '"';
    append_escaped(out_, value);
    out_ += '"';
}

void JsonWriter::integer(std::int64_t value) {
    separate();
    append_integer(out_, value);
}

void JsonWriter::count(std::uint64_t value) {
    separate();
    append_integer(out_, value);
}

void JsonWriter::real(double value) {
    separate();
    out_ += format_real(value);
}

void JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

// Recurses once per level of nesting, so stack use grows with the depth of the document.
void JsonWriter::document(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
    case Type::discarded:
        null();
        break;
    case Type::boolean:
        boolean(value.get<bool>());
        break;
    case Type::number_integer:
        integer(value.get<std::int64_t>());
        break;
    case Type::number_unsigned:
        count(value.get<std::uint64_t>());
        break;
    case Type::number_float:
        real(value.get<double>());
        break;
    case Type::string:
        text(value.get_ref<const std::string&>());
        break;
    case Type::binary:
        // JSON has no binary type; writing null keeps the member's place and the text valid.
        null();
        break;
    case Type::array:
        begin_array();
        for (const auto& element : value)
            document(element);
        end_array();
        break;
    case Type::object:
        // nlohmann::json keeps object members in a std::map, so iteration is already in key byte order.
        begin_object();
        for (const auto& [k, element] : value.items()) {
            key(k);
            document(element);
        }
        end_object();
        break;
    }
}

} // namespace quill::commands
