/*
 * Writes JSON text straight into the caller's string as the calls come in, without building a
 * tree. Every value passes through begin_value(), which decides on the comma, line break and
 * indentation from two pieces of state: a stack with one flag per open container, and whether a
 * key was just written. Calls must therefore be nested properly, with a key before each value in
 * an object. document() walks a parsed value and feeds it through the same calls.
 */
#include "contactsync/pretty_writer.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

#include "commands/json_writer.h"

namespace quill::contactsync {

namespace {

// The length of the well-formed UTF-8 sequence at `pos`, or 0.
std::size_t utf8_length(std::string_view s, std::size_t pos) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = at(pos);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte has a narrower range after some leads: 0xE0 and 0xF0 would otherwise
        // allow overlong forms, 0xED the surrogates, and 0xF4 code points above U+10FFFF.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // Must come before the bytes after the lead are read, since the sequence may be cut off by the
    // end of the text.
    if (pos + length > s.size()) return 0;
    if (at(pos + 1) < low || at(pos + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((at(pos + i) & 0xC0) != 0x80) return 0;
    return length;
}

void append_escape(std::string& out, unsigned char c) {
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\f':
        out += "\\f";
        return;
    default:
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
}

} // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t plain = 0; // start of the run of bytes that go out unchanged
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            // A valid sequence stays part of the plain run, so ordinary text in any script is
            // copied in one append.
            if (const std::size_t length = utf8_length(text, i)) {
                i += length;
                continue;
            }
        }
        out.append(text, plain, i - plain);
        // Only one byte is replaced before scanning resumes, so each bad byte gets its own U+FFFD:
        // 0xE2 0x82 followed by "a" gives two of them and then the "a".
        if (c >= 0x80)
            out += "\xEF\xBF\xBD";
        else
            append_escape(out, c);
        plain = ++i;
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

void PrettyWriter::new_line() {
    out_ += '\n';
    out_.append(has_member_.size() * 2, ' ');
}

void PrettyWriter::begin_value() {
    // The key already wrote the comma and the line break, and marked the object as having a
    // member.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    // The outermost value has no container and starts right where the output stands.
    if (has_member_.empty()) return;
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
    new_line();
}

void PrettyWriter::key(std::string_view name) {
    // Needs an open object: with no container on the stack, back() is undefined.
    if (has_member_.back()) out_ += ',';
    has_member_.back() = true;
    new_line();
    append_json_string(out_, name);
    out_ += ": ";
    after_key_ = true;
}

void PrettyWriter::open(char bracket) {
    begin_value();
    out_ += bracket;
    has_member_.push_back(false);
}

void PrettyWriter::close(char bracket) {
    const bool had_member = has_member_.back();
    // Popped before the line break, so that the closing bracket is indented like the line that
    // opened the container. An empty container gets no break at all, which gives [] or {}.
    has_member_.pop_back();
    if (had_member) new_line();
    out_ += bracket;
}

void PrettyWriter::null() {
    begin_value();
    out_ += "null";
}

void PrettyWriter::boolean(bool value) {
    begin_value();
    out_ += value ? "true" : "false";
}

void PrettyWriter::integer(std::int64_t value) {
    begin_value();
    // The longest value, the smallest int64, takes 20 characters with its sign. to_chars adds no
    // terminating zero, so the end pointer sets the length.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out_.append(digits, end);
}

void PrettyWriter::text(std::string_view value) {
    begin_value();
    append_json_string(out_, value);
}

void PrettyWriter::document(const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        begin_object();
        // nlohmann keeps object members in a std::map, so they come in byte order of their keys.
        for (const auto& [k, member] : value.items()) {
            key(k);
            document(member);
        }
        end_object();
        return;
    case nlohmann::json::value_t::array:
        begin_array();
        for (const auto& element : value)
            document(element);
        end_array();
        return;
    case nlohmann::json::value_t::string:
        text(value.get_ref<const std::string&>());
        return;
    case nlohmann::json::value_t::boolean:
        boolean(value.get<bool>());
        return;
    case nlohmann::json::value_t::number_integer:
        integer(value.get<std::int64_t>());
        return;
    case nlohmann::json::value_t::number_unsigned:
        // Not passed to integer(), because values from 2^63 up do not fit in an int64.
        begin_value();
        out_ += std::to_string(value.get<std::uint64_t>());
        return;
    case nlohmann::json::value_t::number_float: {
        const double real = value.get<double>();
        // JSON has no notation for NaN or the infinities, so they go out as null.
        if (!std::isfinite(real)) {
            null();
            return;
        }
        begin_value();
        out_ += commands::format_real(real);
        return;
    }
    default:
        null();
    }
}

} // namespace quill::contactsync
