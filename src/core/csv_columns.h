// Reading a CSV file the user imports: the separator its name implies, its columns found by their header text,
// and whole-number cells. Shared by the account imports, whose files move between installations by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/csv.h"

namespace quill::core {

// '|' for a name ending in ".txt" (any case), ',' otherwise.
char import_separator(std::string_view filename);

// The columns of a header record by their name trimmed and lower-cased; a name given twice means its later column.
class CsvColumns {
  public:
    explicit CsvColumns(const CsvRecord& header);
    bool has(std::string_view name) const;
    // The field of `record` in that column, untrimmed; '' when the column or the field is missing.
    std::string_view field(const CsvRecord& record, std::string_view name) const;

  private:
    std::map<std::string, std::size_t, std::less<>> index_;
};

// A yes/no cell: false only for "0", "no", "false" and "disabled" (trimmed, any case); anything else, the empty
// cell included, is true.
bool parse_csv_flag(std::string_view cell);

// A whole number with an optional sign ("+5", "-5"); nothing else, not even blanks.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

} // namespace quill::core
