/*
 * Defines the JSON shape of the contact answers and decodes the two contact fields that are stored
 * as JSON text. Records that mirror stored rows pair a key and a field with a column name; those
 * put together in memory, such as import counts, have no columns. write_json overloads pass a
 * record to its own table, while read_contact_custom_field uses a table in the other direction,
 * from JSON to a record. The decoding helpers turn text they cannot use into null or an empty
 * list, so one damaged row need not spoil a whole answer.
 */
#include "records/contacts_results.h"

#include "commands/arg_reader.h"
#include "records/stored_json.h"

namespace quill::records {

// Accepts any valid JSON, not just objects: {"vip":true} comes back as an object and [1] as an
// array, while the cut-off text {"vip": gives null. Callers must check the type before looking up
// keys.
nlohmann::json custom_fields_from_stored(std::string_view stored) {
    auto parsed = parse_stored_json(stored);
    // The parsed document is moved out to spare a deep copy, which is why parsed is not const. The
    // fallback is null, not the empty object that Contact::custom_fields starts with, so
    // unreadable text stays distinguishable from "no values".
    return parsed ? std::move(*parsed) : nlohmann::json();
}

const commands::RecordSpec<ContactCustomField>& ContactCustomField::record_spec() {
    // The same table serves writing and reading. Column names can differ from keys: "key" is
    // stored as field_key. Options has no column because its stored form is JSON text that
    // field_options_from_stored has to decode first; archived has none either, so code filling the
    // record from a row must set both itself.
    static const auto spec =
        commands::RecordSpec<ContactCustomField>("ContactCustomField")
            .required("id", &ContactCustomField::id, commands::Column{"id"})
            .required("label", &ContactCustomField::label, commands::Column{"label"})
            .required("key", &ContactCustomField::key, commands::Column{"field_key"})
            .required("fieldType", &ContactCustomField::field_type, commands::Column{"field_type"})
            .required("options", &ContactCustomField::options)
            .required("archived", &ContactCustomField::archived)
            .required("createdAt", &ContactCustomField::created_at, commands::Column{"created_at"})
            .required("updatedAt", &ContactCustomField::updated_at, commands::Column{"updated_at"});
    return spec;
}

ContactCustomField read_contact_custom_field(const nlohmann::json& value) {
    // Checked before the table reads anything, so that an array listing the eight values in order
    // is turned away here. The next line relies on refuse_type throwing instead of returning.
    if (!value.is_object()) commands::refuse_type(value, "struct ContactCustomField");
    return ContactCustomField::record_spec().read(value);
}

// Works on an all-or-nothing basis: ["S","M"] gives two choices, but ["S",5], {"a":1} and broken
// text all give an empty list. The stored text [] does too, so the caller cannot tell damaged
// options from a field without any.
std::vector<std::string> field_options_from_stored(std::string_view stored) {
    const auto parsed = parse_stored_json(stored);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> options;
    options.reserve(parsed->size());
    for (const auto& element : *parsed) {
        // Drops the choices collected so far instead of returning a partial list. The test also
        // has to come before get<std::string>(), which throws on an element that is not a string.
        if (!element.is_string()) return {};
        options.push_back(element.get<std::string>());
    }
    return options;
}

const commands::RecordSpec<Contact>& Contact::record_spec() {
    using R = Contact;
    // customFields is the one key without a column: its text must go through
    // custom_fields_from_stored and be assigned separately. If that step is forgotten, the contact
    // shows an empty object, which looks like a contact with no custom values.
    static const auto spec =
        commands::RecordSpec<R>("Contact")
            .required("id", &R::id, commands::Column{"id"})
            .required("email", &R::email, commands::Column{"email"})
            .required("firstName", &R::first_name, commands::Column{"first_name"})
            .required("lastName", &R::last_name, commands::Column{"last_name"})
            .required("displayName", &R::display_name, commands::Column{"display_name"})
            .required("displayNameCustom", &R::display_name_custom, commands::Column{"display_name_custom"})
            .required("phone", &R::phone, commands::Column{"phone"})
            .required("address", &R::address, commands::Column{"address"})
            .required("postcode", &R::postcode, commands::Column{"postcode"})
            .required("country", &R::country, commands::Column{"country"})
            .required("countryCode", &R::country_code, commands::Column{"country_code"})
            .required("company", &R::company, commands::Column{"company"})
            .required("jobTitle", &R::job_title, commands::Column{"job_title"})
            .required("birthday", &R::birthday, commands::Column{"birthday"})
            .required("language", &R::language, commands::Column{"language"})
            .required("languageCode", &R::language_code, commands::Column{"language_code"})
            .required("currency", &R::currency, commands::Column{"currency"})
            .required("taxNumber", &R::tax_number, commands::Column{"tax_number"})
            .required("leadSource", &R::lead_source, commands::Column{"lead_source"})
            .required("consent", &R::consent, commands::Column{"consent"})
            .required("notes", &R::notes, commands::Column{"notes"})
            .required("product", &R::product, commands::Column{"product"})
            .required("purpose", &R::purpose, commands::Column{"purpose"})
            .required("customFields", &R::custom_fields)
            .required("verificationStatus", &R::verification_status, commands::Column{"verification_status"})
            .required("verificationDetail", &R::verification_detail, commands::Column{"verification_detail"})
            .required("consentSource", &R::consent_source, commands::Column{"consent_source"})
            .required("consentAt", &R::consent_at, commands::Column{"consent_at"})
            .required("status", &R::status, commands::Column{"status"})
            .required("createdAt", &R::created_at, commands::Column{"created_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const Contact& r) {
    Contact::record_spec().write(w, r);
}

const commands::RecordSpec<EmailList>& EmailList::record_spec() {
    using R = EmailList;
    // Both counts are mapped to columns just like the plain fields, so a row used to fill this
    // record has to carry them under the names contact_count and active_count.
    static const auto spec = commands::RecordSpec<R>("EmailList")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("name", &R::name, commands::Column{"name"})
                                 .required("purpose", &R::purpose, commands::Column{"purpose"})
                                 .required("contactCount", &R::contact_count, commands::Column{"contact_count"})
                                 .required("activeCount", &R::active_count, commands::Column{"active_count"})
                                 .required("createdAt", &R::created_at, commands::Column{"created_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const EmailList& r) {
    EmailList::record_spec().write(w, r);
}

void write_json(commands::JsonWriter& w, const ContactCustomField& r) {
    ContactCustomField::record_spec().write(w, r);
}

const commands::RecordSpec<Suppression>& Suppression::record_spec() {
    using R = Suppression;
    // listId is declared required although the field may be none; none marks a global entry, so it
    // carries meaning and is not a gap in the data.
    static const auto spec = commands::RecordSpec<R>("Suppression")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("email", &R::email, commands::Column{"email"})
                                 .required("scope", &R::scope, commands::Column{"scope"})
                                 .required("listId", &R::list_id, commands::Column{"list_id"})
                                 .required("reason", &R::reason, commands::Column{"reason"})
                                 .required("createdAt", &R::created_at, commands::Column{"created_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const Suppression& r) {
    Suppression::record_spec().write(w, r);
}

const commands::RecordSpec<ImportResult>& ImportResult::record_spec() {
    using R = ImportResult;
    // No columns here: these are tallies of one import run, not a stored row. The table does not
    // check that they add up.
    static const auto spec = commands::RecordSpec<R>("ImportResult")
                                 .required("imported", &R::imported)
                                 .required("updated", &R::updated)
                                 .required("duplicates", &R::duplicates)
                                 .required("invalid", &R::invalid)
                                 .required("skipped", &R::skipped)
                                 .required("risky", &R::risky)
                                 .required("messages", &R::messages);
    return spec;
}

const commands::RecordSpec<SuppressionImport>& SuppressionImport::record_spec() {
    using R = SuppressionImport;
    // The count describes entries that are also in the list, so the two must not be added: three
    // stored entries, one of which named a list that does not exist, give three suppressions and
    // savedAsGlobal 1.
    static const auto spec = commands::RecordSpec<R>("SuppressionImport")
                                 .required("suppressions", &R::suppressions)
                                 .required("savedAsGlobal", &R::saved_as_global);
    return spec;
}

void write_json(commands::JsonWriter& w, const SuppressionImport& r) {
    SuppressionImport::record_spec().write(w, r);
}

void write_json(commands::JsonWriter& w, const ImportResult& r) {
    ImportResult::record_spec().write(w, r);
}

const commands::RecordSpec<ContactImportIssue>& ContactImportIssue::record_spec() {
    using R = ContactImportIssue;
    // Row numbers include the heading row, so an issue in the first contact of a file has row 2,
    // matching what a spreadsheet shows.
    static const auto spec = commands::RecordSpec<R>("ContactImportIssue")
                                 .required("row", &R::row)
                                 .required("field", &R::field)
                                 .required("severity", &R::severity)
                                 .required("message", &R::message);
    return spec;
}

void write_json(commands::JsonWriter& w, const ContactImportIssue& r) {
    ContactImportIssue::record_spec().write(w, r);
}

const commands::RecordSpec<ContactImportPreview>& ContactImportPreview::record_spec() {
    using R = ContactImportPreview;
    // Issues are nested records with their own table, so a key added to ContactImportIssue changes
    // this answer as well.
    static const auto spec = commands::RecordSpec<R>("ContactImportPreview")
                                 .required("totalRows", &R::total_rows)
                                 .required("readyRows", &R::ready_rows)
                                 .required("duplicateRows", &R::duplicate_rows)
                                 .required("issues", &R::issues)
                                 .required("unknownFields", &R::unknown_fields);
    return spec;
}

void write_json(commands::JsonWriter& w, const ContactImportPreview& r) {
    ContactImportPreview::record_spec().write(w, r);
}

const commands::RecordSpec<EmailVerification>& EmailVerification::record_spec() {
    using R = EmailVerification;
    // Uses the same two verification keys as Contact, which lets a client copy the outcome onto a
    // contact it already holds; rename them in both tables or in neither.
    static const auto spec = commands::RecordSpec<R>("EmailVerification")
                                 .required("email", &R::email)
                                 .required("verificationStatus", &R::verification_status)
                                 .required("verificationDetail", &R::verification_detail);
    return spec;
}

void write_json(commands::JsonWriter& w, const EmailVerification& r) {
    EmailVerification::record_spec().write(w, r);
}

} // namespace quill::records
