// Result records of the contact, list, custom-field, suppression, import and address-generation commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/json_writer.h"

namespace quill::commands {
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// A contact as answered; list memberships, archive time and last-change time are not part of it.
struct Contact {
    std::int64_t id = 0;
    std::string email;
    std::string first_name;
    std::string last_name;
    std::string display_name;
    bool display_name_custom = false;
    std::string phone;
    std::string address;
    std::string postcode;
    std::string country;
    std::string country_code;
    std::string company;
    std::string job_title;
    std::string birthday;
    std::string language;
    std::string language_code;
    std::string currency;
    std::string tax_number;
    std::string lead_source;
    std::string consent;
    std::string notes;
    std::string product;
    std::string purpose;
    // The stored custom-value object; JSON null when the stored text was not valid JSON.
    nlohmann::json custom_fields = nlohmann::json::object();
    std::string verification_status;
    std::string verification_detail;
    std::string consent_source;
    std::string consent_at;
    std::string status;
    std::string created_at;

    static const commands::RecordSpec<Contact>& record_spec();
};

// The stored `custom_fields` text as a document: null when it is not valid JSON; any valid JSON is kept as it is.
nlohmann::json custom_fields_from_stored(std::string_view stored);

struct EmailList {
    std::int64_t id = 0;
    std::string name;
    std::string purpose;
    std::int64_t contact_count = 0;
    std::int64_t active_count = 0;
    std::string created_at;

    static const commands::RecordSpec<EmailList>& record_spec();
};

struct ContactCustomField {
    std::int64_t id = 0;
    std::string label;
    std::string key;
    std::string field_type;
    std::vector<std::string> options;
    bool archived = false;
    std::string created_at;
    std::string updated_at;

    // Every one of the eight keys is required; other keys are skipped.
    static const commands::RecordSpec<ContactCustomField>& record_spec();
};

// Reads one definition in its written form (an object; the array form is refused); throws ArgumentError.
ContactCustomField read_contact_custom_field(const nlohmann::json& value);

// The stored `options_json` text as choices: empty unless it is a JSON array of texts.
std::vector<std::string> field_options_from_stored(std::string_view stored);

struct Suppression {
    std::int64_t id = 0;
    std::string email;
    std::string scope;
    // Empty for a global entry.
    std::optional<std::int64_t> list_id;
    std::string reason;
    std::string created_at;

    static const commands::RecordSpec<Suppression>& record_spec();
};

// The answer of a suppression import: every entry stored, in file order, and how many of them named a list that
// does not exist here and were therefore stored as global suppressions.
struct SuppressionImport {
    std::vector<Suppression> suppressions;
    commands::Count saved_as_global;

    static const commands::RecordSpec<SuppressionImport>& record_spec();
};

struct ImportResult {
    commands::Count imported;
    commands::Count updated;
    commands::Count duplicates;
    commands::Count invalid;
    commands::Count skipped;
    commands::Count risky;
    std::vector<std::string> messages;

    static const commands::RecordSpec<ImportResult>& record_spec();
};

struct ContactImportIssue {
    // Counting the heading row as 1.
    commands::Count row;
    std::string field;
    std::string severity;
    std::string message;

    static const commands::RecordSpec<ContactImportIssue>& record_spec();
};

struct ContactImportPreview {
    commands::Count total_rows;
    commands::Count ready_rows;
    commands::Count duplicate_rows;
    std::vector<ContactImportIssue> issues;
    std::vector<std::string> unknown_fields;

    static const commands::RecordSpec<ContactImportPreview>& record_spec();
};

struct EmailVerification {
    std::string email;
    std::string verification_status;
    std::string verification_detail;

    static const commands::RecordSpec<EmailVerification>& record_spec();
};

void write_json(commands::JsonWriter& w, const Contact& r);
void write_json(commands::JsonWriter& w, const EmailList& r);
void write_json(commands::JsonWriter& w, const ContactCustomField& r);
void write_json(commands::JsonWriter& w, const Suppression& r);
void write_json(commands::JsonWriter& w, const SuppressionImport& r);
void write_json(commands::JsonWriter& w, const ImportResult& r);
void write_json(commands::JsonWriter& w, const ContactImportIssue& r);
void write_json(commands::JsonWriter& w, const ContactImportPreview& r);
void write_json(commands::JsonWriter& w, const EmailVerification& r);

} // namespace quill::records
