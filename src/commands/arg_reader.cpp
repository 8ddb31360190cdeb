/*
 * Builds the refusal texts for command arguments and reads the two 64-bit integer kinds. Each
 * integer read assigns its output only once the value is known to fit; otherwise it ends in
 * refuse_type, for another JSON kind, or refuse_value, for an integer out of range. Both throw
 * ArgumentError with a text that describe_json_value makes from the value found. The unknown-word
 * text is only returned here, for the enumeration reader to throw.
 */
#include "commands/arg_reader.h"

#include <limits>

#include "commands/json_writer.h"

namespace quill::commands {

namespace {

std::string quote_for_description(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                out += "\\u{";
                if (c >= 0x10) out += kHex[c >> 4];
                out += kHex[c & 0xF];
                out += '}';
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

} // namespace

std::string describe_json_value(const nlohmann::json& value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::null:
        return "null";
    case Type::boolean:
        return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
        return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
        return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
        return "floating point `" + format_real(value.get<double>()) + "`";
    case Type::string:
        return "string " + quote_for_description(value.get_ref<const std::string&>());
    case Type::array:
        return "sequence";
    case Type::object:
        return "map";
    case Type::binary:
    case Type::discarded:
        break;
    }
    return "unknown value";
}

void refuse_type(const nlohmann::json& found, std::string_view expected) {
    throw ArgumentError("invalid type: " + describe_json_value(found) + ", expected " + std::string(expected));
}

void refuse_value(const nlohmann::json& found, std::string_view expected) {
    throw ArgumentError("invalid value: " + describe_json_value(found) + ", expected " + std::string(expected));
}

std::string unknown_variant_text(std::string_view found, const std::vector<std::string_view>& words) {
    std::string text = "unknown variant `" + std::string(found) + "`, expected ";
    if (words.empty()) return text + "nothing";
    // One word stands alone, two read "`a` or `b`", and three or more read "one of `a`, `b`, `c`".
    if (words.size() > 2) text += "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += (words.size() == 2 ? " or " : ", ");
        text += "`" + std::string(words[i]) + "`";
    }
    return text;
}

void ArgKind<std::int64_t>::read(const nlohmann::json& v, std::int64_t& out) {
    // is_number_integer also holds for unsigned values, so these are excluded here and get the
    // range check below.
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return;
    }
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // Compared while still unsigned, since the cast would turn 9223372036854775808 into a
        // negative number.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) refuse_value(v, expected);
        out = static_cast<std::int64_t>(u);
        return;
    }
    refuse_type(v, expected);
}

void ArgKind<std::uint64_t>::read(const nlohmann::json& v, std::uint64_t& out) {
    if (v.is_number_unsigned()) {
        out = v.get<std::uint64_t>();
        return;
    }
    // Only integers stored as signed get here: 5 is accepted, -1 is refused as a value rather than
    // as a type.
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < 0) refuse_value(v, expected);
        out = static_cast<std::uint64_t>(i);
        return;
    }
    refuse_type(v, expected);
}

} // namespace quill::commands
