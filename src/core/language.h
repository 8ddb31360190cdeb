// The application language (the `language` column of the settings row) and the language tags that key the
// per-language footer and off-hours reply texts.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quill::core {

// Whether `value` is exactly one of the application languages "en", "zh-CN" and "ms-MY".
bool is_app_language(std::string_view value);

// A language code as the program keys its footers, off-hours replies and rule translations: trimmed, "_" read as
// "-", at most 35 bytes, subtags checked and cased (zh_hant_tw -> zh-Hant-TW, EN -> en); none when it is not one.
std::optional<std::string> normalize_language_code(std::string_view text);

// The normalised code, or the text unchanged when it does not normalise: for codes read back from storage, which
// an earlier rule may have cased differently.
std::string normalized_or_stored(std::string_view code);

// The entries with their keys normalised; a key that does not normalise is kept as stored, and of two keys that
// become one code the first in key order wins.
template <class Value> std::map<std::string, Value> with_normalized_codes(const std::map<std::string, Value>& entries) {
    std::map<std::string, Value> out;
    for (const auto& [key, value] : entries)
        out.emplace(normalized_or_stored(key), value);
    return out;
}

// The stored language, as stored. Throws commands::UserError.
std::string get_language(const std::filesystem::path& database_path);

// Stores the trimmed language when it is an application language and answers it. Throws commands::UserError.
std::string set_language(const std::filesystem::path& database_path, std::string_view language);

} // namespace quill::core
