/*
 * Judges the rows of a contact file against the field rules, the custom-field definitions and the
 * contacts already stored, without saving anything. An analyzer is built from the database and the
 * file's definitions, is given the rows one at a time, and then turns its counts and issues into a
 * preview. The streaming check feeds it straight from a reader and starts over with a new analyzer
 * when definitions turn up too late. Storage errors during the duplicate check are turned into
 * sentences for the user.
 */
#include "contacts/contact_import_analysis.h"

#include "commands/errors.h"
#include "contacts/custom_fields.h"
#include "contacts/field_rules.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using commands::UserError;

// The rule's sentence, or none when the value passes.
template <class Rule> std::optional<std::string> broken_rule(Rule&& rule) {
    // Only UserError counts as a broken rule; any other exception passes through and ends the
    // analysis.
    try {
        rule();
        return std::nullopt;
    } catch (const UserError& e) {
        return e.sentence();
    }
}

} // namespace

ContactImportAnalyzer::ContactImportAnalyzer(const std::filesystem::path& database,
                                             const std::vector<records::ContactCustomField>& schema_fields,
                                             bool keep_issues)
    : db_(storage::open_database(database)), has_schema_(!schema_fields.empty()), keep_issues_(keep_issues) {
    // Archived definitions are loaded too, so a key that belongs to an archived field is not
    // reported as unknown.
    for (auto& field : list_contact_custom_fields(db_, true)) {
        stored_keys_.insert(field.key);
        definitions_.emplace(field.key, std::move(field));
    }
    // Stored definitions come first; the file's fill in only the keys the database lacks.
    for (const auto& field : schema_fields)
        definitions_.emplace(field.key, field);
    try {
        // A deferred transaction begins reading at its first query, and later queries then see the
        // same state of the database. The statement is prepared once and reused for every row.
        snapshot_.emplace(db_, storage::Transaction::Mode::deferred);
        // Two index lookups: the address by its normalised expression, the phone by its own index.
        exists_.emplace(db_.prepare(
            "SELECT EXISTS(SELECT 1 FROM contacts WHERE ?1 <> '' AND lower(trim(email)) = lower(?1) AND status <> "
            "'deleted') OR EXISTS(SELECT 1 FROM contacts WHERE ?2 <> '' AND phone = ?2 AND status <> 'deleted')"));
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to check imported duplicates: ", e.what());
    }
}

void ContactImportAnalyzer::add_issue(const ContactImportRow& row, std::string field, std::string severity,
                                      std::string message) {
    // The row is marked before the list is considered, so the error count stays right when issues
    // are not kept. Warnings do not mark it.
    if (severity == "error") row_has_error_ = true;
    if (keep_issues_)
        issues_.push_back({commands::Count{static_cast<std::uint64_t>(row.row)}, std::move(field), std::move(severity),
                           std::move(message)});
}

void ContactImportAnalyzer::add(const ContactImportRow& row) {
    ++total_rows_;
    // Cleared for each row, because the flag gathers the outcome of all the checks below.
    row_has_error_ = false;
    if (row.email.empty())
        add_issue(row, "email", "error",
                  "Email is required for Quillstone. This contact will be imported as incomplete if you continue.");
    else if (!mail::has_valid_address_syntax(row.email, mail::AddressForm::address_only))
        add_issue(row, "email", "error",
                  "Email format is invalid. This contact will be imported as incomplete if you continue.");

    // Receives the validated form of the number, which is what the duplicate lookup compares. When
    // the rule throws, it stays empty, and the query's test for an empty second value then skips
    // the phone match.
    std::string phone;
    const auto phone_issue = broken_rule([&] { phone = validate_phone_number(row.phone); });
    if (phone_issue) add_issue(row, "phone", "error", *phone_issue);
    // All five rules run while the array is built, so a row reports every broken field and not
    // just the first. An empty consent is judged as "unknown".
    const std::pair<const char*, std::optional<std::string>> rules[] = {
        {"country", broken_rule([&] { validate_name_and_code("Country", row.country, row.country_code); })},
        {"language", broken_rule([&] { validate_name_and_code("Language", row.language, row.language_code); })},
        {"currency", broken_rule([&] { validate_currency(row.currency); })},
        {"birthday", broken_rule([&] { validate_birthday(row.birthday); })},
        {"consent", broken_rule([&] { parse_consent(row.consent.empty() ? "unknown" : row.consent); })},
    };
    for (const auto& [field, issue] : rules)
        if (issue) add_issue(row, field, "error", *issue);

    // A key defined neither in the database nor in the file has no rule to break and is passed
    // over; preview lists it among the unknown fields instead.
    for (const auto& [key, value] : row.custom_values.items()) {
        const auto definition = definitions_.find(key);
        if (definition == definitions_.end()) continue;
        // Named again for the lambda: Clang before 16 cannot capture a structured binding.
        if (const auto issue = broken_rule([&, &given = value] { normalize_custom_value(definition->second, given); }))
            add_issue(row, "custom." + key, "error", *issue);
    }

    bool duplicate = false;
    try {
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // reset comes before the bind.
        exists_->reset();
        exists_->bind_all(row.email, phone);
        exists_->step();
        duplicate = exists_->column<bool>(0);
    } catch (const storage::SqliteError& e) {
        throw storage::storage_failure("Unable to check imported duplicates: ", e.what());
    }
    // A match is only a warning: the row is counted as a duplicate but still counts as ready if it
    // has no errors.
    if (duplicate) {
        ++duplicate_rows_;
        add_issue(row, "duplicate", "warning", "Email or phone matches an existing contact.");
    }
    // Counts rows, not issues: a bad email and a bad birthday in one row add two issues but one
    // error row.
    if (row_has_error_) ++error_rows_;
}

// Meant to be called once, at the end, because the issues are moved out. With 10 rows, 3 of them
// with errors, 7 are ready. A key counts as unknown when the database lacks it, even if the file
// brings its definition.
records::ContactImportPreview ContactImportAnalyzer::preview(const std::set<std::string>& custom_keys) {
    records::ContactImportPreview preview;
    preview.total_rows = {total_rows_};
    preview.ready_rows = {total_rows_ - error_rows_};
    preview.duplicate_rows = {duplicate_rows_};
    preview.issues = std::move(issues_);
    for (const auto& key : custom_keys)
        if (!stored_keys_.contains(key)) preview.unknown_fields.push_back(key);
    return preview;
}

// The file is already parsed here, so its definitions are known before the first row and one pass
// is enough.
records::ContactImportPreview analyze_contact_import(const std::filesystem::path& database,
                                                     const ContactImportFile& file) {
    ContactImportAnalyzer analyzer(database, file.schema_fields);
    for (const auto& row : file.rows)
        analyzer.add(row);
    return analyzer.preview(file.custom_keys);
}

void require_consent_source(const records::ImportContactsInput& input) {
    if (text::trim_white_space(input.consent_source).empty())
        throw UserError("Record the consent source before importing contacts.");
}

ContactImportCheck check_contact_import(const std::filesystem::path& database,
                                        const records::ImportContactsInput& input, bool keep_issues) {
    ContactImportReader reader(input.filename, input.content);
    std::optional<ContactImportAnalyzer> analyzer;
    bool judged_without_schema = false;
    while (auto row = reader.next()) {
        // A definitions cell is read before its own row is answered, so the first row already sees it.
        if (!analyzer)
            analyzer.emplace(database, reader.schema_fields(), keep_issues);
        else if (!judged_without_schema && !reader.schema_fields().empty() && analyzer->rows() > 0 &&
                 !analyzer->has_schema())
            judged_without_schema = true;
        // Once a second pass is certain, judging stops but reading goes on, because the reader
        // still has to gather the remaining keys and definitions. If the definitions first appear
        // with row 3, rows 1 and 2 were judged without them, and all rows are judged again below.
        if (!judged_without_schema) analyzer->add(*row);
    }
    ContactImportCheck check;
    // Taken only after the last row, when the reader has seen every definition and custom key.
    check.outline = {reader.schema_fields(), reader.custom_keys()};
    // A file without rows also needs an analyzer, to compare its custom keys with the database. In
    // the other case, emplace discards the first analyzer with its counts, so no row is counted
    // twice.
    if (!analyzer || judged_without_schema) {
        analyzer.emplace(database, check.outline.schema_fields, keep_issues);
        if (judged_without_schema) {
            // The first reader is exhausted by now, so a new one starts from the top of the same
            // content.
            ContactImportReader again(input.filename, input.content);
            while (auto row = again.next())
                analyzer->add(*row);
        }
    }
    check.has_errors = analyzer->has_errors();
    check.preview = analyzer->preview(check.outline.custom_keys);
    return check;
}

records::ContactImportPreview preview_contact_import(const core::AppState& state,
                                                     const records::ImportContactsInput& input) {
    // Checked before the file is read, so a blank source is reported ahead of any problem in the
    // content.
    require_consent_source(input);
    return check_contact_import(state.database_path, input, true).preview;
}

} // namespace quill::contacts
