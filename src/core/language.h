// The application language (the `language` column of the settings row) and the language tags that key the
// per-language footer and off-hours reply texts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quill::core {

// Whether `value` is exactly one of the application languages "en", "zh-CN" and "ms-MY".
bool is_app_language(std::string_view value);

// A footer key as a language tag: trimmed, "_" read as "-", subtags checked and cased (zh_hant -> zh-Hant,
// en-us -> en-US); none when it is not a tag.
std::optional<std::string> normalize_language_tag(std::string_view text);

// The same rule for off-hours reply keys, except that four-letter subtags are lower-cased (zh-Hant -> zh-hant).
std::optional<std::string> normalize_off_hours_language(std::string_view text);

// The stored language, as stored. Throws commands::UserError.
std::string get_language(const std::filesystem::path& database_path);

// Stores the trimmed language when it is an application language and answers it. Throws commands::UserError.
std::string set_language(const std::filesystem::path& database_path, std::string_view language);

} // namespace quill::core
