// Fuzz target for the CSV reader in each of the program's dialects (contacts: comma or tab; accounts: comma or
// vertical bar; suppressions: a lone CR inside a field), checked against our writer: the records read from any
// text, written and read again, are the same records.
#include <sstream>

#include "core/csv.h"
#include "fuzz_support.h"

namespace {

using quill::core::CsvError;
using quill::core::CsvOptions;
using quill::core::CsvReader;
using quill::core::CsvRecord;

// Every record of `text`; false when some record could not be read.
bool read_all(std::string_view text, const CsvOptions& options, std::vector<CsvRecord>& records) {
    CsvReader reader(text, options);
    bool clean = true;
    for (;;) {
        try {
            auto record = reader.next();
            if (!record) return clean;
            records.push_back(std::move(*record));
        } catch (const CsvError&) {
            clean = false;
        }
    }
}

void check_dialect(std::string_view text, const CsvOptions& options) {
    std::vector<CsvRecord> records;
    if (!read_all(text, options, records)) return;
    std::ostringstream out;
    quill::core::CsvWriter writer(out, options.separator);
    std::vector<CsvRecord> expected;
    for (const auto& record : records) {
        writer.write_record(record);
        // A record of one empty field is written as an empty line, which such a dialect passes over.
        if (!(options.skip_blank_lines && record.size() == 1 && record[0].empty())) expected.push_back(record);
    }
    writer.flush();
    std::vector<CsvRecord> again;
    quill::fuzz::require(read_all(out.str(), options, again), "a written record cannot be read");
    quill::fuzz::require(again == expected, "written records read back differently");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quill::fuzz::as_text(data, size);
    for (const CsvOptions& options :
         {CsvOptions{.separator = ','}, CsvOptions{.separator = '\t'}, CsvOptions{.separator = '|'},
          CsvOptions{.separator = ',', .lone_cr_ends_line = false},
          CsvOptions{.separator = ',', .skip_blank_lines = false}})
        check_dialect(text, options);
    return 0;
}
