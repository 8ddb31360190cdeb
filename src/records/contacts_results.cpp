#include "records/contacts_results.h"

#include "records/stored_json.h"

namespace quill::records {

nlohmann::json custom_fields_from_stored(std::string_view stored) {
    auto parsed = parse_stored_json(stored);
    return parsed ? std::move(*parsed) : nlohmann::json();
}

const commands::RecordSpec<ContactCustomField>& ContactCustomField::record_spec() {
    static const auto spec = commands::RecordSpec<ContactCustomField>("ContactCustomField")
                                 .required("id", &ContactCustomField::id)
                                 .required("label", &ContactCustomField::label)
                                 .required("key", &ContactCustomField::key)
                                 .required("fieldType", &ContactCustomField::field_type)
                                 .required("options", &ContactCustomField::options)
                                 .required("archived", &ContactCustomField::archived)
                                 .required("createdAt", &ContactCustomField::created_at)
                                 .required("updatedAt", &ContactCustomField::updated_at);
    return spec;
}

ContactCustomField read_contact_custom_field(const nlohmann::json& value) {
    if (!value.is_object()) commands::refuse_type(value, "struct ContactCustomField");
    return ContactCustomField::record_spec().read(value);
}

std::vector<std::string> field_options_from_stored(std::string_view stored) {
    const auto parsed = parse_stored_json(stored);
    if (!parsed || !parsed->is_array()) return {};
    std::vector<std::string> options;
    options.reserve(parsed->size());
    for (const auto& element : *parsed) {
        if (!element.is_string()) return {};
        options.push_back(element.get<std::string>());
    }
    return options;
}

void write_json(commands::JsonWriter& w, const Contact& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("email", r.email);
    w.field("firstName", r.first_name);
    w.field("lastName", r.last_name);
    w.field("displayName", r.display_name);
    w.field("displayNameCustom", r.display_name_custom);
    w.field("phone", r.phone);
    w.field("address", r.address);
    w.field("postcode", r.postcode);
    w.field("country", r.country);
    w.field("countryCode", r.country_code);
    w.field("company", r.company);
    w.field("jobTitle", r.job_title);
    w.field("birthday", r.birthday);
    w.field("language", r.language);
    w.field("languageCode", r.language_code);
    w.field("currency", r.currency);
    w.field("taxNumber", r.tax_number);
    w.field("leadSource", r.lead_source);
    w.field("consent", r.consent);
    w.field("notes", r.notes);
    w.field("product", r.product);
    w.field("purpose", r.purpose);
    w.field("customFields", r.custom_fields);
    w.field("verificationStatus", r.verification_status);
    w.field("verificationDetail", r.verification_detail);
    w.field("consentSource", r.consent_source);
    w.field("consentAt", r.consent_at);
    w.field("status", r.status);
    w.field("createdAt", r.created_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const EmailList& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("purpose", r.purpose);
    w.field("contactCount", r.contact_count);
    w.field("activeCount", r.active_count);
    w.field("createdAt", r.created_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const ContactCustomField& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("label", r.label);
    w.field("key", r.key);
    w.field("fieldType", r.field_type);
    w.field("options", r.options);
    w.field("archived", r.archived);
    w.field("createdAt", r.created_at);
    w.field("updatedAt", r.updated_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const Suppression& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("email", r.email);
    w.field("scope", r.scope);
    w.field("listId", r.list_id);
    w.field("reason", r.reason);
    w.field("createdAt", r.created_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const SuppressionImport& r) {
    w.begin_object();
    w.field("suppressions", r.suppressions);
    w.field("savedAsGlobal", r.saved_as_global);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const ImportResult& r) {
    w.begin_object();
    w.field("imported", r.imported);
    w.field("updated", r.updated);
    w.field("duplicates", r.duplicates);
    w.field("invalid", r.invalid);
    w.field("skipped", r.skipped);
    w.field("risky", r.risky);
    w.field("messages", r.messages);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const ContactImportIssue& r) {
    w.begin_object();
    w.field("row", r.row);
    w.field("field", r.field);
    w.field("severity", r.severity);
    w.field("message", r.message);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const ContactImportPreview& r) {
    w.begin_object();
    w.field("totalRows", r.total_rows);
    w.field("readyRows", r.ready_rows);
    w.field("duplicateRows", r.duplicate_rows);
    w.field("issues", r.issues);
    w.field("unknownFields", r.unknown_fields);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const EmailVerification& r) {
    w.begin_object();
    w.field("email", r.email);
    w.field("verificationStatus", r.verification_status);
    w.field("verificationDetail", r.verification_detail);
    w.end_object();
}

} // namespace quill::records
