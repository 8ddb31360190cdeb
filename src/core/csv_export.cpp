/*
 * Streams header and rows into a new export file, wrapping each stage in export_step with its own
 * sentence.
 */
#include "core/csv_export.h"

#include "core/export_writing.h"

namespace quill::core {

void write_csv_export(const ExportDestination& destination, const CsvRecord& header, const std::vector<CsvRecord>& rows,
                      const CsvExportSentences& sentences) {
    auto file = create_export_file(destination, sentences.create);
    CsvWriter writer(file.stream(), ',');
    export_step(sentences.header, [&] { writer.write_record(header); });
    for (const auto& row : rows)
        export_step(sentences.row, [&] { writer.write_record(row); });
    // Flushing comes first, so that a failed write of buffered bytes throws before the file is
    // committed.
    export_step(sentences.finish, [&] {
        writer.flush();
        file.commit();
    });
}

} // namespace quill::core
