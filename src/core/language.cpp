/*
 * Handles two separate jobs: language tags, checked and cased by ASCII rules alone, and the single
 * language preference in the settings row with id 1. normalize_language_code repairs case and
 * separators, while set_language accepts only an exact application language, so "zh_CN" normalises
 * to "zh-CN" but is refused as a preference. get_language and set_language each open their own
 * connection and turn a SqliteError from the statement into a UserError with a readable prefix.
 */
#include "core/language.h"

#include <array>
#include <vector>

#include "commands/errors.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::core {
namespace {

using text::count_characters;
using text::is_blank;
using text::trim_white_space;

constexpr std::array<std::string_view, 3> kAppLanguages{"en", "zh-CN", "ms-MY"};

// Plain range tests, unlike the <cctype> functions, do not depend on the locale, and bytes outside
// ASCII fail them whether char is signed or not.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
char to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True for empty text, so callers must check the length themselves.
bool all_of(std::string_view text, bool (*test)(char)) {
    for (const char c : text)
        if (!test(c)) return false;
    return true;
}

bool is_letter_or_digit(char c) {
    return is_ascii_letter(c) || is_ascii_digit(c);
}

} // namespace

bool is_app_language(std::string_view value) {
    for (const auto language : kAppLanguages)
        if (value == language) return true;
    return false;
}

std::optional<std::string> normalize_language_code(std::string_view text) {
    std::string tag(trim_white_space(text));
    for (char& c : tag)
        if (c == '_') c = '-';
    if (tag.empty() || tag.size() > 35) return std::nullopt;

    std::vector<std::string> subtags;
    std::size_t start = 0;
    while (true) {
        const std::size_t dash = tag.find('-', start);
        // Empty pieces are kept: "en--US" gives "en", "", "US" and "en-" gives "en", "", and the
        // size checks below then refuse the whole tag.
        subtags.push_back(tag.substr(start, dash == std::string::npos ? std::string::npos : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }

    std::string out;
    for (std::size_t i = 0; i < subtags.size(); ++i) {
        std::string& part = subtags[i];
        if (i == 0) {
            if (part.size() < 2 || part.size() > 8 || !all_of(part, is_ascii_letter)) return std::nullopt;
            for (char& c : part)
                c = to_lower(c);
        } else {
            if (part.empty() || part.size() > 8 || !all_of(part, is_letter_or_digit)) return std::nullopt;
            // Two letters become a region and four a script, so "hant" ends as "Hant" and "tw" as
            // "TW"; "419" or "1996" has no letters and passes unchanged.
            const bool letters = all_of(part, is_ascii_letter);
            for (char& c : part)
                c = to_lower(c);
            if (letters && part.size() == 2) {
                for (char& c : part)
                    c = to_upper(c);
            } else if (letters && part.size() == 4) {
                part[0] = to_upper(part[0]);
            }
            out += '-';
        }
        out += part;
    }
    return out;
}

std::string normalized_or_stored(std::string_view code) {
    return normalize_language_code(code).value_or(std::string(code));
}

std::string get_language(const std::filesystem::path& database_path) {
    storage::Connection db = storage::open_database(database_path);
    try {
        auto query = db.prepare("SELECT language FROM settings WHERE id = 1");
        const storage::Row row(query);
        // Code 0 because no SQLite call failed; throwing inside the try gives this case the same
        // prefix as a real database error.
        if (!query.step()) throw storage::SqliteError(0, "the settings row is missing");
        if (row.is_null("language")) throw storage::SqliteError(0, "the stored language is not text");
        return row.get<std::string>("language");
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(std::string("Unable to read the language preference: ") + e.what());
    }
}

std::string set_language(const std::filesystem::path& database_path, std::string_view language) {
    const std::string trimmed(trim_white_space(language));
    // Checked before the database is opened, so an unsupported language touches nothing.
    if (!is_app_language(trimmed)) throw commands::UserError("The selected language is not supported.");
    storage::Connection db = storage::open_database(database_path);
    try {
        db.prepare("UPDATE settings SET language = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = 1")
            .bind(1, trimmed)
            .run();
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(std::string("Unable to save the language preference: ") + e.what());
    }
    return trimmed;
}

} // namespace quill::core
