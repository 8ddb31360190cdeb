#include "core/csv_export.h"

#include <fstream>

#include "core/export_writing.h"

namespace quill::core {

void write_csv_export(const std::filesystem::path& path, const CsvRecord& header, const std::vector<CsvRecord>& rows,
                      const CsvExportSentences& sentences) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw commands::UserError(std::string(sentences.create) + last_file_error());
    CsvWriter writer(out, ',');
    export_step(sentences.header, [&] { writer.write_record(header); });
    for (const auto& row : rows)
        export_step(sentences.row, [&] { writer.write_record(row); });
    export_step(sentences.finish, [&] { writer.flush(); });
}

} // namespace quill::core
