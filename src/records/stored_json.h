// Reading JSON kept in database columns, where a damaged text must fall back instead of failing the answer.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quill::records {

// The parsed text, or none when it is not one valid JSON text.
std::optional<nlohmann::json> parse_stored_json(std::string_view stored);

// What a JSON list column holds when its list could not be serialised: an empty array; the error is dropped.
inline std::string empty_json_array_text(const std::exception&) {
    return "[]";
}

} // namespace quill::records
