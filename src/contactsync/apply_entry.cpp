/*
 * Writes one contact entry received from a sync peer into the local database and answers the local
 * contact's id as text. The entry is matched by local id, then by address, then by phone; a
 * deleted entry marks its match deleted, while any other is normalised to column values and
 * updates the match or adds a contact. The public calls share this path and differ in what
 * surrounds it: a savepoint, nothing, or a connection and transaction of their own. stored_form
 * runs the same mapping without writing, to show how a contact would read once stored.
 */
#include "contactsync/apply_entry.h"

#include <charconv>

#include "commands/errors.h"
#include "contacts/synced_contacts.h"
#include "contactsync/normalizers.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/database.h"
#include "storage/savepoint.h"

namespace quill::contactsync {

namespace {

using contacts::SyncedContactValues;

// Removes spaces only, as SQLite's trim() does in the address look-up; trimming tabs here as well
// would give a key that differs from the stored side.
std::string_view trim_spaces(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Must drop the same four characters as the SQL phone expression it is compared with: "(01) 23-45"
// becomes "012345".
std::string phone_key(std::string_view phone) {
    std::string out;
    for (char c : phone)
        if (c != ' ' && c != '-' && c != '(' && c != ')') out += c;
    return out;
}

// A signed 64-bit decimal: an optional sign and at least one digit, nothing else.
std::optional<std::int64_t> read_local_id(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::string_view digits = *text;
    // from_chars accepts a leading minus but no plus, so the plus is taken off first.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Refuses overflow and trailing characters: "12a" parses as 12 but stops before the end.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // "+-5" has lost its plus by now and parsed as -5; two signs are refused here.
    if (text->front() == '+' && digits.front() == '-') return std::nullopt;
    return value;
}

std::string display_name_of(const SyncContact& in, const SyncedContactValues& v) {
    if (!text::is_blank(in.display_name)) return limit_sync_text(in.display_name, 160);
    // Trimming covers a missing part: with no first name, " Lee" becomes "Lee", and with neither
    // name the result is empty and the address is tried next.
    const std::string names(text::trim_white_space(v.first_name + " " + v.last_name));
    if (!names.empty()) return limit_sync_text(names, 160);
    if (!in.email.empty()) return limit_sync_text(in.email, 160);
    if (!in.phone.empty()) return limit_sync_text(in.phone, 160);
    return "Unnamed contact";
}

// The columns of an incoming contact; the custom values are stored by the caller, which knows their keys.
SyncedContactValues mapped_values(const SyncContact& in, SnapshotEntryState state) {
    SyncedContactValues v;
    v.email = limit_sync_text(in.email, 320);
    v.first_name = limit_sync_text(in.first_name, 120);
    v.last_name = limit_sync_text(in.last_name, 120);
    // Must come after the first and last name are set, since display_name_of reads them from v.
    v.display_name = display_name_of(in, v);
    v.display_name_custom = in.display_name_custom;
    v.phone = limit_sync_text(in.phone, 40);
    v.address = limit_sync_text(in.address, 240);
    v.postcode = limit_sync_text(in.postal_code, 32);
    v.country = limit_sync_text(in.country_name, 100);
    v.country_code = normalize_two_letter_code(in.country_code);
    v.company = limit_sync_text(in.company, 160);
    v.job_title = limit_sync_text(in.job_title, 120);
    v.birthday = normalize_birthday(in.birthday);
    v.language = limit_sync_text(in.language, 80);
    v.language_code = normalize_two_letter_code(in.language_code);
    v.currency = normalize_currency_code(in.currency_code);
    v.tax_number = limit_sync_text(in.tax_number, 100);
    v.lead_source = limit_sync_text(in.lead_source, 120);
    v.consent = normalize_consent(in.consent);
    v.notes = limit_sync_text(in.notes, 10000);
    v.archived = state == SnapshotEntryState::archived;
    // The peer's flag can only add to this: a contact without a last name is incomplete even if
    // the peer calls it complete. The address is judged after cutting, as it will be stored.
    v.incomplete = in.is_incomplete || v.first_name.empty() || v.last_name.empty() ||
                   !mail::is_valid_email_address(v.email, mail::AddressForm::address_only);
    return v;
}

// The match is exact, so an unknown type, or a known one in other case, is defined as text.
std::string variable_type(const std::string& given) {
    for (const char* known : {"date", "number", "boolean", "single_select", "multi_select"})
        if (given == known) return given;
    return "text";
}

// Indent -1 keeps the JSON on one line. Invalid UTF-8 is replaced, because the default handler
// would throw an exception that the SqliteError handlers below do not catch.
std::string compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Defines the fields the custom values need and answers the values document, each value under the key its field
// is defined by (a key that normalises to nothing keeps the peer's spelling and has no definition).
std::string store_custom_values(storage::Connection& db, const SyncVariables& variables, DefinedFieldKeys* known) {
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [peer_key, variable] : variables) {
        const std::string key = normalize_sync_field_key(peer_key);
        if (key.empty()) {
            document[peer_key] = variable.value;
            continue;
        }
        if (known) {
            // Once defined in this transaction a key's definition stands: defining it again changes nothing.
            if (const auto found = known->find(key); found != known->end()) {
                document[found->second] = variable.value;
                continue;
            }
        }
        // The label matters only when the field is new; an existing definition is left as it is.
        const std::string label = limit_sync_text(text::is_blank(variable.label) ? key : variable.label, 120);
        const std::string defined = contacts::define_synced_custom_field(
            db, key, label, variable_type(variable.variable_type), compact(nlohmann::json(variable.options)));
        if (known) known->emplace(key, defined);
        // Two peer keys that normalise alike share one entry, and the value visited last wins.
        document[defined] = variable.value;
    }
    return compact(document);
}

// The key a value of `peer_key` is stored under, as store_custom_values chose it.
std::string stored_key(const std::string& peer_key, const CustomFieldDefinitions& definitions) {
    const std::string key = normalize_sync_field_key(peer_key);
    if (key.empty()) return peer_key;
    if (definitions.contains(key)) return key;
    // A definition may be spelt in another case: key "shoe_size" finds "Shoe_Size". Only the
    // defined side is folded, so this relies on the normalised key being lower case.
    for (const auto& [defined, definition] : definitions)
        if (text::fold_ascii_lower(defined) == key) return defined;
    return key;
}

std::string apply_deleted(storage::Connection& db, const std::optional<std::string>& local_id,
                          std::optional<std::int64_t> target) {
    // Nothing to delete: the caller gets its own id back, or an empty string if it gave none, and
    // no row changes.
    if (!target) return local_id.value_or("");
    contacts::delete_synced_contact(db, *target);
    return std::to_string(*target);
}

std::optional<std::int64_t> find_target(storage::Connection& db, const std::optional<std::string>& local_id,
                                        const SyncContact& in) {
    std::optional<std::int64_t> by_id;
    if (const auto id = read_local_id(local_id)) {
        try {
            // A deleted contact counts as existing here, so an entry that names its id can bring
            // it back; the address and phone look-up passes over deleted ones.
            if (contacts::contact_exists(db, *id)) by_id = id;
        } catch (const storage::SqliteError&) {
            // Not knowing the id is no failure: the address and phone decide.
        }
    }
    if (by_id) return by_id;
    // An address of spaces counts as empty, which lets the phone match a contact that has an
    // address.
    const std::string_view email = trim_spaces(in.email);
    return contacts::match_synced_contact(db, text::fold_ascii_lower(email), phone_key(in.phone), email.empty());
}

std::string apply_entry_rows(storage::Connection& db, const std::optional<std::string>& local_id,
                             const SnapshotEntry& entry, DefinedFieldKeys* known) {
    const auto target = find_target(db, local_id, entry.contact);
    if (entry.state == SnapshotEntryState::deleted) return apply_deleted(db, local_id, target);
    SyncedContactValues values = mapped_values(entry.contact, entry.state);
    // Comes before the contact is written because the values document is one of its columns, under
    // the keys the definitions answer.
    values.custom_fields = store_custom_values(db, entry.contact.variables, known);
    std::int64_t id = 0;
    if (target) {
        id = *target;
        contacts::update_synced_contact(db, id, values);
    } else {
        id = contacts::insert_synced_contact(db, values);
    }
    // Tests the normalised values, not the peer's. It runs after the write, since a new contact
    // has no id before then.
    if (values.archived || values.incomplete || values.consent == "opt_out")
        contacts::stop_mail_of_ineligible_contact(db, id);
    return std::to_string(id);
}

} // namespace

std::string apply_incoming_entry(storage::Connection& db, const std::optional<std::string>& local_id,
                                 const SnapshotEntry& entry) {
    try {
        storage::Savepoint savepoint(db, "contact_sync_entry");
        // No key map is passed: rolling back the savepoint would undo new definitions that a map
        // would still list as defined.
        std::string id = apply_entry_rows(db, local_id, entry, nullptr);
        savepoint.release();
        return id;
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
}

// Without a savepoint, a failure can leave part of the entry written in the caller's transaction.
// The caller has to roll that back, and drop `known` with it, since its keys may name definitions
// that are gone.
std::string apply_incoming_entry_unguarded(storage::Connection& db, const std::optional<std::string>& local_id,
                                           const SnapshotEntry& entry, DefinedFieldKeys& known) {
    try {
        return apply_entry_rows(db, local_id, entry, &known);
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
}

std::string apply_incoming_entry(const std::filesystem::path& database, const std::optional<std::string>& local_id,
                                 const SnapshotEntry& entry) {
    auto db = storage::open_database(database);
    try {
        storage::Transaction tx(db);
        std::string id = apply_incoming_entry(db, local_id, entry);
        tx.commit();
        return id;
    } catch (const storage::SqliteError& e) {
        // The inner call already turns its own SQLite errors into UserError; this covers starting
        // and committing the transaction.
        throw commands::UserError(e.what());
    }
}

SyncContact stored_form(const SyncContact& in, SnapshotEntryState state, const CustomFieldDefinitions& definitions) {
    const SyncedContactValues v = mapped_values(in, state);
    SyncContact out = in; // the four fields only peers keep pass through
    out.email = v.email;
    out.first_name = v.first_name;
    out.last_name = v.last_name;
    out.display_name = v.display_name;
    out.phone = v.phone;
    out.address = v.address;
    out.postal_code = v.postcode;
    out.country_name = v.country;
    out.country_code = v.country_code;
    out.company = v.company;
    out.job_title = v.job_title;
    out.birthday = v.birthday;
    out.language = v.language;
    out.language_code = v.language_code;
    out.currency_code = v.currency;
    out.tax_number = v.tax_number;
    out.lead_source = v.lead_source;
    out.consent = v.consent;
    out.notes = v.notes;
    out.is_incomplete = v.incomplete;
    // Only the values go into the document, under the keys they would be stored by; the peer's
    // labels, types and options are left out, and the definitions are passed along instead.
    nlohmann::json document = nlohmann::json::object();
    for (const auto& [peer_key, variable] : in.variables)
        document[stored_key(peer_key, definitions)] = variable.value;
    out.variables = to_sync_variables(document, definitions);
    return out;
}

} // namespace quill::contactsync
