/*
 * Writes contacts, or a one-row import template, to a CSV or tab-separated file. Both exports
 * check the format, resolve a destination, write a header and rows through a CsvWriter and commit
 * the file last. The full export walks the contacts twice: once to learn which custom columns
 * exist, once to write the rows. The fixed columns are matched to their values by position alone,
 * so the column list, the row builder and the template's example have to keep the same order.
 */
#include "contacts/contact_export.h"

#include <functional>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "commands/json_writer.h"
#include "contacts/contact_query.h"
#include "contacts/custom_fields.h"
#include "core/csv.h"
#include "core/export_paths.h"
#include "core/export_writing.h"
#include "core/text.h"

namespace quill::contacts {

namespace {

using commands::UserError;

// Contacts are read this many at a time.
constexpr std::int64_t kPageSize = 5000;

// The order is a contract with contact_row, which lists its 24 values in the same sequence, and
// the first 20 also with the template's example row. A column added among the first 20 needs a
// value in both places and a higher kTemplateColumns; one added after them needs a value in
// contact_row only.
const std::vector<std::string> kExportColumns = {"__custom_fields_schema",
                                                 "first_name",
                                                 "last_name",
                                                 "display_name",
                                                 "email",
                                                 "phone",
                                                 "address",
                                                 "postcode",
                                                 "country",
                                                 "country_code",
                                                 "company",
                                                 "job_title",
                                                 "birthday",
                                                 "language",
                                                 "language_code",
                                                 "currency",
                                                 "tax_number",
                                                 "lead_source",
                                                 "consent",
                                                 "notes",
                                                 "verification_status",
                                                 "consent_source",
                                                 "consent_at",
                                                 "status"};
// The template has the first 20 of them.
constexpr std::size_t kTemplateColumns = 20;

// "csv" or "txt" with ASCII letters in any case, nothing else (not even blanks); none when refused.
std::optional<std::string> file_format(const std::string& format) {
    // The folded form is what callers get back, so "TXT" becomes "txt" and can serve directly as
    // the file extension and as the argument of separator_of.
    std::string lower = text::fold_ascii_lower(format);
    if (lower == "csv" || lower == "txt") return lower;
    return std::nullopt;
}

// Expects the folded result of file_format: the comparison is exact, and anything other than "txt"
// gets a comma.
char separator_of(const std::string& format) {
    return format == "txt" ? '\t' : ',';
}

// The writer appends to the string it was given, so the string is declared first and outlives it.
std::string definitions_json(const std::vector<records::ContactCustomField>& fields) {
    std::string out;
    commands::JsonWriter writer(out);
    writer.value(fields);
    return out;
}

// A custom value as its cell: text without quotes, several choices as "A|B" (the import's form), nothing for null,
// any other value as compact JSON.
std::string custom_cell(const nlohmann::json& values, const std::string& key) {
    // A contact whose custom values are not a JSON object gets an empty cell for every key, which
    // keeps its row as wide as the header.
    if (!values.is_object()) return {};
    const auto found = values.find(key);
    if (found == values.end() || found->is_null()) return {};
    if (found->is_string()) return found->get<std::string>();
    // The emptiness test matters because all_of is true for an empty array: without it, [] would
    // become an empty cell and look like null. As it stands, ["A","B"] gives A|B, while [] and a
    // mixed array such as ["A",1] fall through to the JSON form below.
    if (found->is_array() && !found->empty() &&
        std::all_of(found->begin(), found->end(), [](const nlohmann::json& v) { return v.is_string(); })) {
        std::string joined;
        for (const auto& choice : *found)
            joined += (joined.empty() ? "" : "|") + choice.get<std::string>();
        return joined;
    }
    // Indent -1 keeps the JSON on one line. The replace handler substitutes invalid UTF-8 instead
    // of throwing, so one damaged value does not stop the export.
    return found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Walks every exported contact, a page at a time.
void for_each_contact(const core::AppState& state, std::optional<std::int64_t> list_id,
                      const std::function<void(const records::Contact&)>& visit) {
    records::ContactQuery query;
    query.list_id = list_id;
    query.limit = kPageSize;
    // Offsets run 0, 5000, 10000 and so on until a page comes back short. With 12,000 contacts the
    // pages hold 5000, 5000 and 2000; with exactly 10,000 a third, empty page ends the walk. This
    // relies on list_contacts honouring the full limit: if it returned fewer rows per page, the
    // walk would stop after the first.
    for (std::int64_t offset = 0;; offset += kPageSize) {
        query.offset = offset;
        const auto page = list_contacts(state, query);
        for (const auto& contact : page)
            visit(contact);
        if (static_cast<std::int64_t>(page.size()) < kPageSize) return;
    }
}

// Values are placed by position to match kExportColumns. The definitions text is repeated in every
// row, not just the first.
std::vector<std::string> contact_row(const records::Contact& c, const std::string& definitions) {
    return {
        definitions,      c.first_name, c.last_name,    c.display_name, c.email,     c.phone,    c.address,
        c.postcode,       c.country,    c.country_code, c.company,      c.job_title, c.birthday, c.language,
        c.language_code,  c.currency,   c.tax_number,   c.lead_source,  c.consent,   c.notes,    c.verification_status,
        c.consent_source, c.consent_at, c.status};
}

} // namespace

// The header has to be written before any row, yet its custom columns depend on all the contacts.
// Hence one walk to collect keys and a second to write, instead of holding the contacts in memory.
std::string export_contacts(const core::AppState& state, std::optional<std::int64_t> list_id,
                            const std::optional<std::string>& format, const std::optional<std::string>& output_path) {
    // The key set comes first: every definition's key and every key a contact holds, in byte order.
    const auto fields = list_contact_custom_fields(state, true);
    std::set<std::string> keys;
    for (const auto& field : fields)
        keys.insert(field.key);
    for_each_contact(state, list_id, [&](const records::Contact& c) {
        if (c.custom_fields.is_object())
            for (const auto& item : c.custom_fields.items())
                keys.insert(item.key());
    });

    // A missing format means CSV. A refused one throws before the destination is resolved, so no
    // file is created for it.
    const auto chosen = file_format(format.value_or("csv"));
    if (!chosen) throw UserError("Contact exports support CSV or TXT format.");
    const auto destination = core::resolve_export_path(
        state, output_path, "contacts-" + core::export_time_stamp(state.now()) + "." + *chosen, *chosen);
    auto file = core::create_export_file(destination, "Unable to create the contact export: ");
    // The writer works on the file's stream, so the file must be declared before it and outlive
    // it.
    core::CsvWriter writer(file.stream(), separator_of(*chosen));

    core::export_step("Unable to write contact export headers: ", [&] {
        // A copy, since the custom columns are appended to it. A key "size" becomes the column
        // "custom.size", after the 24 fixed ones.
        std::vector<std::string> header = kExportColumns;
        for (const auto& key : keys)
            header.push_back("custom." + key);
        writer.write_record(header);
    });
    // Serialized once, outside the walk, because every row carries the same text.
    std::string definitions;
    core::export_step("Unable to serialize custom field definitions: ",
                      [&] { definitions = definitions_json(fields); });
    for_each_contact(state, list_id, [&](const records::Contact& c) {
        core::export_step("Unable to write the contact export: ", [&] {
            // The keys are taken in the same set order as in the header, and a key the contact
            // lacks still adds an empty cell. With 3 keys, each row has 24 + 3 = 27 cells.
            std::vector<std::string> row = contact_row(c, definitions);
            for (const auto& key : keys)
                row.push_back(custom_cell(c.custom_fields, key));
            writer.write_record(row);
        });
    });
    // Flushing comes first so that rows still held by the writer reach the stream before the file
    // is committed. A failure in an earlier step leaves by exception and never gets to the commit.
    core::export_step("Unable to finish the contact export: ", [&] {
        writer.flush();
        file.commit();
    });
    return destination.path.string();
}

std::string export_contact_template(const core::AppState& state, const std::string& format,
                                    const std::optional<std::string>& output_path) {
    const auto chosen = file_format(format);
    if (!chosen) throw UserError("Contact templates support CSV or TXT format.");
    // Archived fields are left out here, unlike in the full export: the template offers only
    // fields in current use.
    const auto fields = list_contact_custom_fields(state, false);
    const auto destination =
        core::resolve_export_path(state, output_path, "quillstone-contact-template." + *chosen, *chosen);
    auto file = core::create_export_file(destination, "Unable to create the contact template: ");
    core::CsvWriter writer(file.stream(), separator_of(*chosen));

    core::export_step("Unable to write template headers: ", [&] {
        // Stops after "notes". The verification status, the consent source and time, and the
        // contact's status appear in full exports only.
        std::vector<std::string> header(kExportColumns.begin(), kExportColumns.begin() + kTemplateColumns);
        for (const auto& field : fields)
            header.push_back("custom." + field.key);
        writer.write_record(header);
    });
    core::export_step("Unable to write the template example: ", [&] {
        // The 20 values stand in the order of the first 20 columns; the definitions come first, as
        // in an exported row.
        std::vector<std::string> row = {definitions_json(fields),
                                        "Alex",
                                        "Tan",
                                        "Alex Tan",
                                        "alex.tan@example.com",
                                        "+6591234567",
                                        "10 Example Street",
                                        "018956",
                                        "Singapore",
                                        "SG",
                                        "Example Pte Ltd",
                                        "Marketing Manager",
                                        "1990-04-12",
                                        "English",
                                        "en",
                                        "SGD",
                                        "TAX-12345",
                                        "Website",
                                        "unknown",
                                        "Example contact"};
        // Adds one empty cell per custom field, so that the row matches the header: with 3 fields
        // it grows from 20 to 23 cells.
        row.resize(row.size() + fields.size());
        writer.write_record(row);
    });
    core::export_step("Unable to finish the contact template: ", [&] {
        writer.flush();
        file.commit();
    });
    return destination.path.string();
}

} // namespace quill::contacts
