// Judging the rows of a contact file before anything is saved: the field rules, the custom-field definitions and
// the existing contacts. The preview shows the result; the import runs it again to refuse unreviewed errors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "contacts/contact_import_file.h"
#include "core/app_state.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"
#include "storage/sqlite.h"

namespace quill::contacts {

// One pass of judgement over rows given one at a time, on a read connection of its own.
class ContactImportAnalyzer {
  public:
    // `schema_fields` are the file's own definitions, used for keys the database does not define. With
    // `keep_issues` false only the counts are kept (the import needs no list). Throws commands::UserError.
    ContactImportAnalyzer(const std::filesystem::path& database,
                          const std::vector<records::ContactCustomField>& schema_fields, bool keep_issues = true);

    void add(const ContactImportRow& row);
    bool has_errors() const { return error_rows_ > 0; }
    std::uint64_t rows() const { return total_rows_; }
    bool has_schema() const { return has_schema_; }
    // The file's custom keys are needed for the unknown ones.
    records::ContactImportPreview preview(const std::set<std::string>& custom_keys);

  private:
    void add_issue(const ContactImportRow& row, std::string field, std::string severity, std::string message);

    storage::Connection db_;
    // Every row is judged against one snapshot of the contacts, read in one transaction instead of one per row.
    std::optional<storage::Transaction> snapshot_;
    std::optional<storage::Statement> exists_;
    std::map<std::string, records::ContactCustomField> definitions_;
    std::set<std::string> stored_keys_;
    bool has_schema_;
    bool keep_issues_;
    std::uint64_t total_rows_ = 0, error_rows_ = 0, duplicate_rows_ = 0;
    bool row_has_error_ = false;
    std::vector<records::ContactImportIssue> issues_;
};

// The analysis of a whole file.
records::ContactImportPreview analyze_contact_import(const std::filesystem::path& database,
                                                     const ContactImportFile& file);

// The command: checks the consent source, reads and analyses the file, writes nothing.
records::ContactImportPreview preview_contact_import(const core::AppState& state,
                                                     const records::ImportContactsInput& input);

// "Record the consent source before importing contacts." when the source is blank.
void require_consent_source(const records::ImportContactsInput& input);

struct ContactImportCheck {
    ContactImportOutline outline;
    records::ContactImportPreview preview;
    bool has_errors = false;
};

// Reads and judges the whole file without holding its rows. One pass, unless the file's definitions turn up only
// after rows that needed them: then the rows are judged again. Throws commands::UserError.
ContactImportCheck check_contact_import(const std::filesystem::path& database,
                                        const records::ImportContactsInput& input, bool keep_issues);

} // namespace quill::contacts
