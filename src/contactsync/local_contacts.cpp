// The contacts table and its custom-field definitions read as publishing sees them.
#include "commands/errors.h"
#include "contactsync/fingerprint.h"
#include "contactsync/publish_record.h"
#include "contactsync/publishing.h"
#include "contactsync/sync_folder.h"
#include "core/text.h"
#include "mail/address_syntax.h"

namespace quill::contactsync {

namespace {

// The columns are read by position below, so their order must match the indexes in
// map_local_contact_row; a column added here also enters every row's fingerprint.
constexpr std::string_view kContactsQuery =
    "SELECT id,email,first_name,last_name,display_name,display_name_custom,phone,address,postcode,country,"
    "country_code,company,job_title,birthday,language,language_code,currency,tax_number,lead_source,consent,notes,"
    "custom_fields,status,archived_at,verification_status FROM contacts";

// Anything but an array of strings gives no options at all: ["a", 1] yields an empty list, not
// "a". Malformed text does not throw, as parsing is told not to; its result is simply no array.
std::vector<std::string> parse_options(const std::string& text) {
    std::vector<std::string> options;
    const auto value = nlohmann::json::parse(text, nullptr, false);
    if (!value.is_array()) return options;
    for (const auto& element : value) {
        if (!element.is_string()) return {};
        options.push_back(element.get<std::string>());
    }
    return options;
}

// Deletion outranks archiving, so a deleted row with an archive date is still deleted. Other
// statuses, "unsubscribed" among them, do not show in the state.
SnapshotEntryState state_of(const std::string& status, bool archived) {
    if (status == "deleted") return SnapshotEntryState::deleted;
    return archived ? SnapshotEntryState::archived : SnapshotEntryState::active;
}

bool is_incomplete(const SyncContact& c, const std::string& verification_status) {
    return verification_status == "incomplete" || text::is_blank(c.first_name) || text::is_blank(c.last_name) ||
           !mail::is_valid_email_address(c.email, mail::AddressForm::address_only);
}

// Of every column publishing reads, as SQLite holds it.
std::uint64_t row_fingerprint(const storage::Statement& row, std::uint64_t definitions) {
    Fingerprint f;
    // A row's published form depends on the definitions too, so a changed label or option must
    // change the fingerprint even where the row itself stayed the same.
    f.add(definitions);
    const int columns = row.column_count();
    for (int i = 0; i < columns; ++i) {
        const storage::ColumnType type = row.column_type(i);
        // The type goes in before the value, so that the integer 1 and the text "1" differ, and so
        // do null, which adds its type alone, and an empty text.
        f.add(static_cast<std::uint64_t>(type));
        if (type == storage::ColumnType::integer)
            f.add(static_cast<std::uint64_t>(row.column<std::int64_t>(i))); // never turned into text
        else if (type != storage::ColumnType::null)
            f.add(row.column<std::string_view>(i));
    }
    // Never 0, which leaves 0 in the marks free to mean that no row was found in step with the
    // entry.
    return f.value();
}

LocalContact map_local_contact_row(const storage::Statement& row, const CustomFieldDefinitions& definitions) {
    LocalContact local;
    local.local_id = std::to_string(row.column<std::int64_t>(0));
    SyncContact& c = local.contact;
    c.email = row.column<std::string>(1);
    c.first_name = row.column<std::string>(2);
    c.last_name = row.column<std::string>(3);
    c.display_name = row.column<std::string>(4);
    c.display_name_custom = row.column<std::int64_t>(5) != 0;
    c.phone = row.column<std::string>(6);
    c.address = row.column<std::string>(7);
    c.postal_code = row.column<std::string>(8);
    c.country_name = row.column<std::string>(9);
    c.country_code = row.column<std::string>(10);
    c.company = row.column<std::string>(11);
    c.job_title = row.column<std::string>(12);
    c.birthday = row.column<std::string>(13);
    c.language = row.column<std::string>(14);
    c.language_code = row.column<std::string>(15);
    c.currency_code = row.column<std::string>(16);
    c.tax_number = row.column<std::string>(17);
    c.lead_source = row.column<std::string>(18);
    // Read ahead of its column's turn, because the status decides the consent below as well as the
    // state.
    const std::string status = row.column<std::string>(22);
    // An unsubscribed person no longer consents, whatever consent the row still holds.
    c.consent = status == "unsubscribed" ? "opt_out" : std::string(normalize_consent(row.column<std::string>(19)));
    c.notes = row.column<std::string>(20);
    // Most contacts hold no custom value; their empty object need not be parsed.
    if (const std::string custom = row.column<std::string>(21); custom != "{}") {
        // Malformed JSON, or JSON that is no object, leaves the contact without custom values
        // instead of failing the pass.
        const auto custom_values = nlohmann::json::parse(custom, nullptr, false);
        if (custom_values.is_object()) c.variables = to_sync_variables(custom_values, definitions);
    }
    // Only whether column 23 is null matters: any stored archive date, even an empty text, counts
    // as archived.
    local.state = state_of(status, !row.is_null(23));
    // Needs the email address and both names, so it has to come after they are filled in.
    c.is_incomplete = is_incomplete(c, row.column<std::string>(24));
    return local;
}

} // namespace

// Only stepping is forgiven: a failure to prepare the query, for instance because the table is
// missing, reaches the caller as SqliteError. A row without a key is left out, and of two rows
// with the same key the later one stays.
CustomFieldDefinitions load_custom_field_definitions(storage::Connection& db) {
    CustomFieldDefinitions definitions;
    auto query = db.prepare("SELECT field_key,label,field_type,options_json FROM contact_custom_fields");
    try {
        while (query.step()) {
            if (query.is_null(0)) continue;
            definitions[query.column<std::string>(0)] = {query.column<std::string>(1), query.column<std::string>(2),
                                                         parse_options(query.column<std::string>(3))};
        }
    } catch (const storage::SqliteError&) {
        // A failure while stepping ends the reading; the definitions read so far are used.
    }
    return definitions;
}

void for_each_local_contact(storage::Connection& db, const CustomFieldDefinitions& definitions,
                            const std::function<void(LocalContact&)>& take, const InStepRows* in_step,
                            std::vector<std::uint64_t>* in_step_marks) {
    // Worked out once for all rows, as the definitions do not change during the reading.
    const std::uint64_t definitions_mark = definitions_fingerprint(definitions);
    try {
        auto query = db.prepare(kContactsQuery);
        while (query.step()) {
            // Taken before the row is mapped: mapping reads columns as other types, after which
            // SQLite need no longer report a column's own type. It also spares rows in step the
            // mapping and the JSON parsing.
            const std::uint64_t fingerprint = row_fingerprint(query, definitions_mark);
            if (in_step) {
                const auto known = in_step->find(query.column<std::int64_t>(0));
                // Both the id and the fingerprint must match; a known row that has changed is
                // handed on like a new one. With `in_step` given, `in_step_marks` must be given
                // too and have a place for every entry named.
                if (known != in_step->end() && known->second.fingerprint == fingerprint) {
                    (*in_step_marks)[known->second.entry] = fingerprint;
                    continue;
                }
            }
            LocalContact local = map_local_contact_row(query, definitions);
            local.fingerprint = fingerprint;
            take(local);
        }
    } catch (const storage::SqliteError& e) {
        // Rows already given to `take` are not taken back, so a caller may have seen part of the
        // table when this is thrown.
        throw commands::UserError(e.what());
    }
}

// A failed query answers 0, the same as an empty table, so the result must not be used to decide
// whether there are contacts.
std::size_t count_local_contacts(storage::Connection& db) noexcept {
    try {
        auto query = db.prepare("SELECT COUNT(*) FROM contacts");
        if (query.step()) return static_cast<std::size_t>(query.column<std::int64_t>(0));
    } catch (const std::exception&) {
        // Only a hint for the room to make.
    }
    return 0;
}

// Holds the whole table in memory, and answers either all rows or a UserError, never a part.
std::vector<LocalContact> load_local_contacts(storage::Connection& db) {
    CustomFieldDefinitions definitions;
    try {
        definitions = load_custom_field_definitions(db);
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
    std::vector<LocalContact> locals;
    for_each_local_contact(db, definitions, [&](LocalContact& local) { locals.push_back(std::move(local)); });
    return locals;
}

// Goes by the values the contact holds: a defined field without a value is not added. A key
// without a definition is kept as a text field labelled with the key itself, so an undefined "vip"
// gets the label "vip" and no options.
SyncVariables to_sync_variables(const nlohmann::json& custom_values, const CustomFieldDefinitions& definitions) {
    SyncVariables variables;
    for (const auto& [key, value] : custom_values.items()) {
        const auto definition = definitions.find(key);
        if (definition != definitions.end())
            variables[key] = {definition->second.label, definition->second.field_type, definition->second.options,
                              value};
        else
            variables[key] = {key, "text", {}, value};
    }
    return variables;
}

} // namespace quill::contactsync
