// Argument records of contacts: queries, saving, bulk changes, imports, moves, archiving, custom fields and the
// contact-sync settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quill::commands {
template <class R> class RecordSpec;
template <class E> struct EnumWords;
} // namespace quill::commands

namespace quill::records {

// How contacts are exchanged with the sibling products.
enum class ContactSyncMode { manual, live };

} // namespace quill::records

template <> struct quill::commands::EnumWords<quill::records::ContactSyncMode> {
    static constexpr std::array<std::pair<std::string_view, records::ContactSyncMode>, 2> words{
        {{"manual", records::ContactSyncMode::manual}, {"live", records::ContactSyncMode::live}}};
};

namespace quill::records {

// The argument `query` of `list_contacts`; a filter left none applies nothing.
struct ContactQuery {
    std::optional<std::int64_t> list_id;
    std::optional<bool> archived;
    std::optional<std::string> search;
    std::optional<std::string> country;
    std::optional<std::string> company;
    std::optional<std::string> language;
    std::optional<std::string> consent;
    std::optional<std::string> lead_source;
    std::optional<std::string> product;
    std::optional<std::string> purpose;
    std::optional<std::string> verification_status;
    std::optional<std::string> status;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;

    static const commands::RecordSpec<ContactQuery>& record_spec();
};

// The argument `input` of `save_contact`: a new contact when `id` is none.
struct SaveContactInput {
    std::optional<std::int64_t> id;
    std::int64_t list_id = 0;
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
    std::string consent = "unknown";
    std::string notes;
    std::string product;
    std::string purpose;
    nlohmann::json custom_fields; // held whole; the command accepts only an object
    std::string consent_source;
    std::string status;

    static const commands::RecordSpec<SaveContactInput>& record_spec();
};

// The argument `input` of `bulk_update_contacts`: a field left none stays as it is on every contact.
struct BulkUpdateContactsInput {
    std::vector<std::int64_t> contact_ids;
    std::optional<std::string> country;
    std::optional<std::string> country_code;
    std::optional<std::string> company;
    std::optional<std::string> job_title;
    std::optional<std::string> language;
    std::optional<std::string> language_code;
    std::optional<std::string> currency;
    std::optional<std::string> lead_source;
    std::optional<std::string> consent;
    std::optional<std::string> product;
    std::optional<std::string> purpose;
    std::optional<std::string> consent_source;
    std::optional<std::string> status;
    std::optional<nlohmann::json> custom_fields;

    static const commands::RecordSpec<BulkUpdateContactsInput>& record_spec();
};

// The argument `input` of `preview_contact_import` and `import_contacts`.
struct ImportContactsInput {
    std::int64_t list_id = 0;
    std::string filename;
    std::string content;
    std::string consent_source;
    std::string duplicate_action = "update";
    std::string unknown_field_action = "create";
    nlohmann::json field_mappings; // null when not given
    bool continue_on_errors = false;

    static const commands::RecordSpec<ImportContactsInput>& record_spec();
};

// The argument `input` of `move_contacts_to_list`.
struct MoveContactsToListInput {
    std::vector<std::int64_t> contact_ids;
    std::int64_t list_id = 0;

    static const commands::RecordSpec<MoveContactsToListInput>& record_spec();
};

// The argument `input` of `set_contacts_archived`: false restores archived contacts.
struct SetContactsArchivedInput {
    std::vector<std::int64_t> contact_ids;
    bool archived = false;

    static const commands::RecordSpec<SetContactsArchivedInput>& record_spec();
};

// The argument `input` of `save_contact_custom_field`: a new field when `id` is none.
struct SaveContactCustomFieldInput {
    std::optional<std::int64_t> id;
    std::string label;
    std::string key;
    std::string field_type;
    std::vector<std::string> options;

    static const commands::RecordSpec<SaveContactCustomFieldInput>& record_spec();
};

// The argument `input` of `contact_sync_update`; the connection is switched only when both `appId` and `enabled`
// are given.
struct UpdateContactSyncInput {
    ContactSyncMode mode = ContactSyncMode::manual;
    std::optional<std::string> app_id;
    std::optional<bool> enabled;

    static const commands::RecordSpec<UpdateContactSyncInput>& record_spec();
};

} // namespace quill::records
