// Reading a contact file picked in the import dialog: comma-separated CSV or tab-separated text with a header
// row, or a plain list of one address per line. Pure: no database, nothing written. The rows are not judged here;
// the analysis and the import do that.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/csv.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"

namespace quill::contacts {

// One candidate contact, every text trimmed; the empty text where the file has no such column.
struct ContactImportRow {
    std::string email, first_name, last_name, display_name, phone, address, postcode, country, country_code, company,
        job_title, birthday, language, language_code, currency, tax_number, lead_source, consent, notes, product,
        purpose;
    // Custom-field key to the trimmed cell text, empty texts included.
    nlohmann::json custom_values = nlohmann::json::object();
    bool display_name_custom = false;
    // The number shown to the user: the line of a plain list, or the record counting the header as 1.
    std::int64_t row = 0;
};

struct ContactImportFile {
    std::vector<ContactImportRow> rows;
    std::vector<records::ContactCustomField> schema_fields;
    std::set<std::string> custom_keys;
};

// Streams the kept rows of one file, so that a large file never needs its rows in memory at once. The content is
// the caller's and must outlive the reader. Every failure is a commands::UserError that ends the read.
class ContactImportReader {
  public:
    explicit ContactImportReader(std::string_view filename, std::string_view content);
    ContactImportReader(const ContactImportReader&) = delete;
    ContactImportReader& operator=(const ContactImportReader&) = delete;

    std::optional<ContactImportRow> next();

    // Reads the records left without building rows: the checks of next() that can fail (the file's syntax, the
    // custom keys, the definitions cell) and the definitions and keys it gathers, at a fraction of its cost.
    void read_to_end();

    // Grow while reading: complete once next() has answered none.
    const std::vector<records::ContactCustomField>& schema_fields() const { return schema_fields_; }
    const std::set<std::string>& custom_keys() const { return custom_keys_; }

  private:
    struct CustomColumn {
        std::size_t position;
        std::string name;
    };

    std::optional<ContactImportRow> next_line();
    std::optional<ContactImportRow> next_record();
    void read_header();
    void read_schema(std::string_view cell);
    std::optional<core::CsvRecord> next_csv_record();
    void note_custom_keys();
    void note_schema(const core::CsvRecord& record);

    std::string_view content_;
    bool delimited_ = false;
    // Plain list.
    std::size_t line_start_ = 0;
    std::int64_t line_number_ = 0;
    // Delimited file.
    std::optional<core::CsvReader> csv_;
    // Position of each standard text field's column, in the order of kTextFields; none when absent.
    std::vector<std::optional<std::size_t>> text_columns_;
    std::optional<std::size_t> schema_column_;
    std::vector<CustomColumn> custom_columns_;
    std::int64_t record_number_ = 1;
    bool custom_keys_noted_ = false;

    std::vector<records::ContactCustomField> schema_fields_;
    std::set<std::string> custom_keys_;
};

// The whole file at once; the import and the preview stream it instead.
ContactImportFile read_contact_import_file(const records::ImportContactsInput& input);

// One full read that keeps only the definitions and custom keys: proof that every record reads.
struct ContactImportOutline {
    std::vector<records::ContactCustomField> schema_fields;
    std::set<std::string> custom_keys;
};
ContactImportOutline read_contact_import_outline(const records::ImportContactsInput& input);

} // namespace quill::contacts
