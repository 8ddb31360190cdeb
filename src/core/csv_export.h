// Writing an export CSV file: comma-separated, UTF-8 without a byte-order mark, LF after every record, a field
// quoted only when it needs it. Each step that can fail has its own sentence, followed by the cause.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/csv.h"
#include "core/export_paths.h"

namespace quill::core {

struct CsvExportSentences {
    std::string_view create; // e.g. "Unable to create the SMTP export: "
    std::string_view header;
    std::string_view row;
    std::string_view finish;
};

// Writes the header and the rows beside the destination and renames the file into place once it is whole (the
// finishing step). Throws commands::UserError; after a failure the destination holds what it held before, and a
// reserved default name is removed.
void write_csv_export(const ExportDestination& destination, const CsvRecord& header, const std::vector<CsvRecord>& rows,
                      const CsvExportSentences& sentences);

} // namespace quill::core
