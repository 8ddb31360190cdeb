/*
 * Turns loosely written text into one stored form without keeping any state. Each public function
 * trims its input first, then checks or rewrites it byte by byte. Dates and letter codes that do
 * not fit come back as an empty string rather than an error, so a caller tells failure by
 * emptiness. Cutting by characters and building keys both step over whole UTF-8 sequences by their
 * lead byte.
 */
#include "contactsync/normalizers.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "core/text.h"

namespace quill::contactsync {

namespace {

// Reads 1 to `max_digits` ASCII digits at `pos`.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t max_digits) {
    int value = 0;
    std::size_t digits = 0;
    // The digit limit also bounds the value: four digits give at most 9999, so the int cannot
    // overflow. On return `pos` stands at the first character not taken.
    while (pos < text.size() && digits < max_digits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return value;
}

bool skip_hyphen(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '-') return false;
    ++pos;
    return true;
}

std::optional<std::chrono::year_month_day> parse_date(std::string_view text) {
    std::size_t pos = 0;
    const auto year = read_number(text, pos, 4);
    if (!year || !skip_hyphen(text, pos)) return std::nullopt;
    const auto month = read_number(text, pos, 2);
    if (!month || !skip_hyphen(text, pos)) return std::nullopt;
    const auto day = read_number(text, pos, 2);
    // The whole text must be used up. In "2024-1-123" the day takes "12", the "3" is left over and
    // the date is refused.
    if (!day || pos != text.size()) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(unsigned(*month)),
                                           std::chrono::day(unsigned(*day))};
    // The digits alone allow 2023-02-30; ok() rejects days that the month does not have.
    if (!date.ok()) return std::nullopt;
    return date;
}

// The length of the UTF-8 sequence that begins with `lead`; a stray byte counts as one character.
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The text trimmed and upper-cased when it is `length` ASCII letters, else empty.
std::string letter_code(std::string_view text, std::size_t length) {
    std::string code(text::trim_white_space(text));
    if (code.size() != length) return {};
    for (char& c : code) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return {};
    }
    return code;
}

} // namespace

std::string limit_sync_text(std::string_view text, std::size_t maximum) {
    const std::string_view trimmed = text::trim_white_space(text);
    std::size_t end = 0;
    for (std::size_t kept = 0; kept < maximum && end < trimmed.size(); ++kept)
        end = std::min(trimmed.size(), end + sequence_length(static_cast<unsigned char>(trimmed[end])));
    return std::string(trimmed.substr(0, end));
}

std::string normalize_birthday(std::string_view text) {
    const auto date = parse_date(text::trim_white_space(text));
    if (!date) return {};
    const std::chrono::year_month_day today{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    if (*date > today) return {};
    char out[16];
    std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(date->year()), unsigned(date->month()), unsigned(date->day()));
    return out;
}

std::string normalize_currency_code(std::string_view text) {
    return letter_code(text, 3);
}

std::string normalize_two_letter_code(std::string_view text) {
    return letter_code(text, 2);
}

std::string normalize_sync_field_key(std::string_view key) {
    const std::string_view trimmed = text::trim_white_space(key);
    std::string out;
    bool pending_separator = false;
    for (std::size_t i = 0; i < trimmed.size();) {
        const auto c = static_cast<unsigned char>(trimmed[i]);
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // A separator is only noted here and written once another letter or digit follows, so a
        // run gives one and a trailing run none: " Shoe -- Size! " becomes "shoe_size". The step
        // may pass the end of the text, which simply ends the loop.
        if (!letter_or_digit) {
            pending_separator = true;
            i += sequence_length(c);
            continue;
        }
        if (pending_separator && !out.empty()) out += '_';
        pending_separator = false;
        out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        ++i;
    }
    if (out.size() > 64) out.resize(64);
    return out;
}

} // namespace quill::contactsync
