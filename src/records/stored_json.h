// Reading JSON kept in database columns, where a damaged text must fall back instead of failing the answer.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quill::records {

// The parsed text, or none when it is not one valid JSON text.
std::optional<nlohmann::json> parse_stored_json(std::string_view stored);

} // namespace quill::records
