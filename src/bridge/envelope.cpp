/*
 * Turns the text of a bridge request into a checked Envelope and tests the spelling of a UUID. The
 * body passes through the JSON parser, a check of its keys and a type check of its values, in that
 * order, and the first failure ends the read with kInvalid. The UUID test stands apart: reading an
 * envelope does not check that its ids are UUIDs.
 */
#include "bridge/envelope.h"

#include <array>
#include <limits>

#include <nlohmann/json.hpp>

#include "bridge/bridge_error.h"
#include "commands/json_parse.h"

namespace quill::bridge {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The hyphens of 8-4-4-4-12 fall at indexes 8, 13, 18 and 23, and the other 32 places must be hex
// digits.
bool is_hyphenated_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

const std::string& text_member(const nlohmann::json& value) {
    if (!value.is_string()) fail(kInvalid);
    return value.get_ref<const std::string&>();
}

// A missing key and an explicit null both give none; a present value of another type than string
// is still refused.
std::optional<std::string> optional_text_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    return text_member(*found);
}

std::uint32_t version_member(const nlohmann::json& value) {
    // A fraction, a negative number or one past 32 bits is refused; nlohmann keeps 2.0 as a float.
    if (!value.is_number_unsigned()) fail(kInvalid);
    const auto number = value.get<std::uint64_t>();
    // Checked before narrowing, so 4294967296 is refused instead of wrapping to 0.
    if (number > std::numeric_limits<std::uint32_t>::max()) fail(kInvalid);
    return static_cast<std::uint32_t>(number);
}

constexpr std::array<std::string_view, 6> kKeys{"version", "requestId",        "clientInstanceId",
                                                "action",  "targetInstanceId", "proof"};

} // namespace

Envelope read_envelope(std::string_view body) {
    nlohmann::json value;
    try {
        // Repeated keys have to be caught while parsing, since the finished JSON object holds one
        // value per key.
        value = commands::parse_json(body, {.refuse_duplicate_keys = true});
    } catch (const commands::JsonParseError&) {
        fail(kInvalid);
    }
    if (!value.is_object()) fail(kInvalid);
    for (const auto& [key, member] : value.items()) {
        (void)member;
        bool known = false;
        for (const auto name : kKeys)
            known = known || key == name;
        if (!known) fail(kInvalid);
    }
    // With presence settled here, the at() calls below cannot throw for a missing key.
    for (const char* required : {"version", "requestId", "clientInstanceId", "action"})
        if (!value.contains(required)) fail(kInvalid);
    Envelope envelope;
    envelope.version = version_member(value.at("version"));
    envelope.request_id = text_member(value.at("requestId"));
    envelope.client_instance_id = text_member(value.at("clientInstanceId"));
    envelope.action = text_member(value.at("action"));
    envelope.target_instance_id = optional_text_member(value, "targetInstanceId");
    envelope.proof = optional_text_member(value, "proof");
    return envelope;
}

bool is_uuid_text(std::string_view text) {
    if (text.size() == 32) {
        for (const char c : text)
            if (!is_hex(c)) return false;
        return true;
    }
    // 38 is the 36-character form plus two braces, which substr(1, 36) cuts off.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return is_hyphenated_uuid(text.substr(1, 36));
    constexpr std::string_view kUrn = "urn:uuid:";
    if (text.size() == kUrn.size() + 36 && text.starts_with(kUrn)) return is_hyphenated_uuid(text.substr(kUrn.size()));
    return is_hyphenated_uuid(text);
}

} // namespace quill::bridge
