// Writing an export CSV file: comma-separated, UTF-8 without a byte-order mark, LF after every record, a field
// quoted only when it needs it. Each step that can fail has its own sentence, followed by the cause.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/csv.h"

namespace quill::core {

struct CsvExportSentences {
    std::string_view create; // e.g. "Unable to create the SMTP export: "
    std::string_view header;
    std::string_view row;
    std::string_view finish;
};

// Creates (or truncates) the file and writes the header and the rows. Throws commands::UserError; a failure may
// leave a partly written file.
void write_csv_export(const std::filesystem::path& path, const CsvRecord& header, const std::vector<CsvRecord>& rows,
                      const CsvExportSentences& sentences);

} // namespace quill::core
