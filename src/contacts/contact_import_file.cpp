/*
 * Turns the content of a contact file into rows, taken either from a plain list of addresses or
 * from delimited records whose cells are found by header name. The reader's constructor picks the
 * form and, for a delimited file, reads the header, so a missing email column fails before a row
 * is asked for. Custom keys and field definitions gather in the reader as records go by, which is
 * why they are fetched after reading. The two free functions drain a reader, one keeping the rows
 * and the other using the cheaper pass without them.
 */
#include "contacts/contact_import_file.h"

#include <algorithm>
#include <array>
#include <map>
#include <utility>

#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "contacts/custom_fields.h"
#include "core/text.h"
#include "mail/address_syntax.h"

namespace quill::contacts {

namespace {

using commands::UserError;

// Pairs a header name with the row member it fills, so that one loop can assign the text members
// through the pointer.
struct TextField {
    std::string_view column;
    std::string ContactImportRow::*member;
};

// The columns that fill a row's texts. The export writes these same names.
const std::array<TextField, 21> kTextFields = {{
    {"email", &ContactImportRow::email},
    {"first_name", &ContactImportRow::first_name},
    {"last_name", &ContactImportRow::last_name},
    {"display_name", &ContactImportRow::display_name},
    {"phone", &ContactImportRow::phone},
    {"address", &ContactImportRow::address},
    {"postcode", &ContactImportRow::postcode},
    {"country", &ContactImportRow::country},
    {"country_code", &ContactImportRow::country_code},
    {"company", &ContactImportRow::company},
    {"job_title", &ContactImportRow::job_title},
    {"birthday", &ContactImportRow::birthday},
    {"language", &ContactImportRow::language},
    {"language_code", &ContactImportRow::language_code},
    {"currency", &ContactImportRow::currency},
    {"tax_number", &ContactImportRow::tax_number},
    {"lead_source", &ContactImportRow::lead_source},
    {"consent", &ContactImportRow::consent},
    {"notes", &ContactImportRow::notes},
    {"product", &ContactImportRow::product},
    {"purpose", &ContactImportRow::purpose},
}};

// Header name, compared after trimming and lower-casing, of the column whose cells hold field
// definitions as a JSON array.
constexpr std::string_view kSchemaColumn = "__custom_fields_schema";
// Columns of an exported file that an import does not take over.
constexpr std::array<std::string_view, 4> kIgnoredColumns = {"status", "consent_at", "consent_source",
                                                             "verification_status"};

// Expects a name already trimmed and lower-cased. Whatever is not recognised here becomes a custom
// column, so a column that must not turn into a custom field has to be listed in one of the tables
// above.
bool is_standard(std::string_view name) {
    return name == kSchemaColumn ||
           std::any_of(kTextFields.begin(), kTextFields.end(), [&](const auto& f) { return f.column == name; }) ||
           std::find(kIgnoredColumns.begin(), kIgnoredColumns.end(), name) != kIgnoredColumns.end();
}

bool is_text_file(std::string_view filename) {
    // The length test comes first because size() - 4 would wrap round for a shorter name and
    // substr would throw.
    return filename.size() >= 4 && text::fold_ascii_lower(filename.substr(filename.size() - 4)) == ".txt";
}

// Without a newline the whole content counts as the first line, and a trailing carriage return is
// then kept.
std::string_view first_line(std::string_view content) {
    auto line = content.substr(0, content.find('\n'));
    if (line.size() < content.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string trimmed_cell(const core::CsvRecord& record, std::size_t position) {
    // A record may have fewer cells than the header; the cells it lacks read as empty.
    if (position >= record.size()) return {};
    return std::string(text::trim_white_space(record[position]));
}

} // namespace

ContactImportReader::ContactImportReader(std::string_view filename, std::string_view content) : content_(content) {
    // A .txt file with no tab in its first line is a plain list and needs no header. "list.txt"
    // starting with "email", a tab and "phone" is read as tab-separated instead, and other file
    // names are read as comma-separated.
    if (is_text_file(filename) && first_line(content).find('\t') == std::string_view::npos) return;
    delimited_ = true;
    const char separator = is_text_file(filename) ? '\t' : ',';
    csv_.emplace(content,
                 core::CsvOptions{.separator = separator, .lone_cr_ends_line = true, .skip_blank_lines = true});
    read_header();
}

void ContactImportReader::read_header() {
    std::optional<core::CsvRecord> header;
    try {
        header = csv_->next();
    } catch (const core::CsvError& e) {
        throw UserError(std::string("Unable to read contact import headers: ") + e.what());
    }
    // Later columns win when two names normalise alike.
    std::map<std::string, std::size_t> positions;
    if (header)
        for (std::size_t i = 0; i < header->size(); ++i)
            positions[text::to_unicode_lower(text::trim_white_space((*header)[i]))] = i;
    // An empty file ends here too, since without a header no positions were stored.
    if (!positions.contains("email")) throw UserError("The contact CSV must include an email column.");
    // Pushes one entry per element of kTextFields, found or not, because next_record() pairs the
    // two by index.
    for (const auto& field : kTextFields) {
        const auto found = positions.find(std::string(field.column));
        text_columns_.push_back(found == positions.end() ? std::optional<std::size_t>() : std::optional(found->second));
    }
    if (const auto found = positions.find(std::string(kSchemaColumn)); found != positions.end())
        schema_column_ = found->second;
    // The map yields columns in name order, hence the sort below. With "custom.city" at position 3
    // and "city" at 5, both give the key "city", and sorting makes position 5 the last one
    // written.
    for (const auto& [name, position] : positions)
        if (!is_standard(name)) custom_columns_.push_back({position, name});
    // In file order, so that of two columns giving one key the later one is kept.
    std::sort(custom_columns_.begin(), custom_columns_.end(),
              [](const auto& a, const auto& b) { return a.position < b.position; });
}

std::optional<ContactImportRow> ContactImportReader::next() {
    return delimited_ ? next_record() : next_line();
}

std::optional<ContactImportRow> ContactImportReader::next_line() {
    while (line_start_ < content_.size()) {
        // A last line without a newline ends at the content's size. For "ab\ncd", size 5, the ends
        // are 2 and 5 and the next starts 3 and 6; 6 is past the size, so the loop stops.
        const auto end = std::min(content_.find('\n', line_start_), content_.size());
        auto line = content_.substr(line_start_, end - line_start_);
        line_start_ = end + 1;
        // Counted before blank lines are skipped, so the number matches the line in the file.
        ++line_number_;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto address = text::trim_white_space(line);
        if (address.empty()) continue;
        ContactImportRow row;
        row.email = text::fold_ascii_lower(address);
        row.consent = "unknown";
        row.row = line_number_;
        return row;
    }
    return std::nullopt;
}

// Takes a cell whole or not at all: the fields collect in a local vector, so a bad element leaves
// schema_fields_ as it was.
void ContactImportReader::read_schema(std::string_view cell) {
    try {
        const auto parsed = nlohmann::json::parse(cell);
        if (!parsed.is_array()) commands::refuse_type(parsed, "a sequence");
        std::vector<records::ContactCustomField> fields;
        for (const auto& element : parsed)
            fields.push_back(records::read_contact_custom_field(element));
        schema_fields_ = std::move(fields);
    } catch (const nlohmann::json::exception& e) {
        throw UserError(std::string("Unable to read custom field definitions: ") + e.what());
    } catch (const commands::ArgumentError& e) {
        throw UserError("Unable to read custom field definitions: " + e.sentence());
    }
}

std::optional<core::CsvRecord> ContactImportReader::next_csv_record() {
    try {
        return csv_->next();
    } catch (const core::CsvError& e) {
        throw UserError(std::string("Unable to read a contact row: ") + e.what());
    }
}

// The keys come from the header alone, so every record gives the same ones.
void ContactImportReader::note_custom_keys() {
    // Runs at the first data record, not with the header, so a file holding just a header gathers
    // no keys and has none of them checked.
    if (custom_keys_noted_) return;
    for (const auto& column : custom_columns_) {
        std::string_view key = column.name;
        if (key.starts_with("custom.")) key.remove_prefix(7);
        validate_field_key(key);
        custom_keys_.emplace(key);
    }
    custom_keys_noted_ = true;
}

void ContactImportReader::note_schema(const core::CsvRecord& record) {
    // The first cell that yields at least one definition wins and later ones are ignored. A cell
    // holding "[]" leaves the list empty, so the following records are still looked at.
    if (!schema_column_ || !schema_fields_.empty()) return;
    const auto schema = trimmed_cell(record, *schema_column_);
    if (!schema.empty()) read_schema(schema);
}

// Loops past records that carry nothing to identify a contact, and answers none at the end of the
// file.
std::optional<ContactImportRow> ContactImportReader::next_record() {
    while (true) {
        std::optional<core::CsvRecord> record = next_csv_record();
        if (!record) return std::nullopt;
        note_custom_keys();
        ContactImportRow row;
        // The counter starts at 1 for the header, so the first data record is 2. Records dropped
        // below still use up a number.
        row.row = ++record_number_;
        bool any_custom_value = false;
        for (const auto& column : custom_columns_) {
            std::string_view key = column.name;
            if (key.starts_with("custom.")) key.remove_prefix(7);
            auto value = trimmed_cell(*record, column.position);
            any_custom_value = any_custom_value || !value.empty();
            // Of two columns with one key the later replaces the earlier even with an empty cell,
            // while any_custom_value still remembers the earlier text.
            row.custom_values[std::string(key)] = std::move(value);
        }
        // Done before the record can be dropped, so definitions on a record without contact data
        // still count.
        note_schema(*record);
        for (std::size_t i = 0; i < kTextFields.size(); ++i)
            if (text_columns_[i]) row.*kTextFields[i].member = trimmed_cell(*record, *text_columns_[i]);
        row.email = mail::normalize_email_address(row.email);
        // Trimming removes the joining space when one name is missing. "Ann" and "Lee" form "Ann
        // Lee": that display name is not custom, but "Dr Lee" is.
        const std::string formed(text::trim_white_space(row.first_name + " " + row.last_name));
        row.display_name_custom = !row.display_name.empty() && row.display_name != formed;
        // A record with just a company or notes, for instance, is dropped; a non-empty custom
        // value is enough to keep it.
        if (!row.email.empty() || !row.first_name.empty() || !row.last_name.empty() || !row.phone.empty() ||
            any_custom_value)
            return row;
    }
}

void ContactImportReader::read_to_end() {
    // Reading a plain list has no checks that can fail and gathers no keys, so jumping to the end
    // is enough.
    if (!delimited_) {
        line_start_ = content_.size();
        return;
    }
    while (auto record = next_csv_record()) {
        ++record_number_;
        // Keys before definitions, as in next_record(), so a file with both wrong reports the same
        // failure either way.
        note_custom_keys();
        note_schema(*record);
    }
}

ContactImportFile read_contact_import_file(const records::ImportContactsInput& input) {
    ContactImportReader reader(input.filename, input.content);
    ContactImportFile file;
    while (auto row = reader.next())
        file.rows.push_back(std::move(*row));
    // Copied after the loop, because the reader adds to both while rows are being read.
    file.schema_fields = reader.schema_fields();
    file.custom_keys = reader.custom_keys();
    return file;
}

ContactImportOutline read_contact_import_outline(const records::ImportContactsInput& input) {
    ContactImportReader reader(input.filename, input.content);
    reader.read_to_end();
    return {reader.schema_fields(), reader.custom_keys()};
}

} // namespace quill::contacts
