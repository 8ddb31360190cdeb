// JSON as the AI and Google requests write and read it.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quill::ai {

// Compact, every object's keys in ascending byte order, invalid UTF-8 replaced by U+FFFD.
std::string compact_json(const nlohmann::json& value);

// The value at a JSON pointer such as "/choices/0/message/content", or nullptr where the path does not exist.
const nlohmann::json* find_at(const nlohmann::json& document, std::string_view pointer);

// The string at the pointer, or nullptr when it is missing or of another type.
const std::string* string_at(const nlohmann::json& document, std::string_view pointer);

} // namespace quill::ai
