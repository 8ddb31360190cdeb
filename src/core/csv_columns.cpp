/*
 * Maps header names to positions once, so that cells can be fetched by name whatever the column
 * order, and parses flag and number cells.
 */
#include "core/csv_columns.h"

#include <charconv>

#include "core/text.h"

namespace quill::core {

char import_separator(std::string_view filename) {
    return text::to_unicode_lower(filename).ends_with(".txt") ? '|' : ',';
}

CsvColumns::CsvColumns(const CsvRecord& header) {
    for (std::size_t i = 0; i < header.size(); ++i)
        index_[text::to_unicode_lower(text::trim_white_space(header[i]))] = i;
}

bool CsvColumns::has(std::string_view name) const {
    return index_.find(name) != index_.end();
}

// The lookup does not fold case, so `name` must be given trimmed and in lower case. A record
// shorter than the header yields an empty view.
std::string_view CsvColumns::field(const CsvRecord& record, std::string_view name) const {
    const auto found = index_.find(name);
    if (found == index_.end() || found->second >= record.size()) return {};
    return record[found->second];
}

bool parse_csv_flag(std::string_view cell) {
    const std::string value = text::to_unicode_lower(text::trim_white_space(cell));
    return value != "0" && value != "no" && value != "false" && value != "disabled";
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
    // std::from_chars takes a minus but no plus, so the plus is removed here, and "+-5" is
    // refused.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the end of the text refuses "12x"; a number beyond 64 bits comes back as an error.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace quill::core
