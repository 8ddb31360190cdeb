/*
 * Saves imported contacts one at a time: save() looks for a live contact with the same address or
 * phone, then inserts, skips, or updates the match as the duplicate action says, and finally adds
 * the contact to the list. An update merges custom values in memory and the other columns in SQL,
 * then stops queued mail if the contact may no longer receive it. One save runs several statements
 * and opens no transaction itself, so undoing a half-saved row is up to the caller. SQLite errors
 * are rethrown as storage failures worded for the step that failed.
 */
#include "contacts/contact_import_store.h"

#include <optional>
#include <utility>

#include "commands/errors.h"
#include "contacts/follow_ups.h"
#include "records/stored_json.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using storage::storage_failure;

// Parameters ?1 to ?25, shared by the insert and the update.
void bind_values(storage::Statement& statement, const ImportedContact& c, const std::string& custom_fields) {
    // The order here is the numbering: email is ?1, consent ?19, the custom fields ?23 and the
    // verification detail ?25. A value added in the middle shifts the later numbers in both
    // statements, including those bound one by one after this call. The custom fields come
    // separately because the insert stores the row's own values and the update the merged ones.
    statement.bind_all(c.email, c.first_name, c.last_name, c.display_name, c.display_name_custom, c.phone, c.address,
                       c.postcode, c.country, c.country_code, c.company, c.job_title, c.birthday, c.language,
                       c.language_code, c.currency, c.tax_number, c.lead_source, c.consent, c.notes, c.product,
                       c.purpose, custom_fields, c.verification_status, c.verification_detail);
}

// Here ?26 is the consent source, whereas in the update it is the flag that lets the file's
// consent through.
constexpr std::string_view kInsert =
    "INSERT INTO contacts (email, first_name, last_name, display_name, display_name_custom, phone, address, postcode, "
    "country, country_code, company, job_title, birthday, language, language_code, currency, tax_number, "
    "lead_source, consent, notes, product, purpose, custom_fields, verification_status, verification_detail, "
    "consent_source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
    "?20, ?21, ?22, ?23, ?24, ?25, ?26)";

// An empty value of the file keeps the stored one; a custom display name is never replaced. Consent, status,
// consent source and archive mark stay as they are, except that the file may give a consent (?26).
constexpr std::string_view kUpdate =
    "UPDATE contacts SET email = iif(?1 = '', email, ?1), first_name = iif(?2 = '', first_name, ?2), "
    "last_name = iif(?3 = '', last_name, ?3), "
    "display_name = iif(display_name_custom = 1 OR ?4 = '', display_name, ?4), "
    "display_name_custom = iif(?28, ?5, display_name_custom), phone = iif(?6 = '', phone, ?6), "
    "address = iif(?7 = '', address, ?7), postcode = iif(?8 = '', postcode, ?8), "
    "country = iif(?9 = '', country, ?9), country_code = iif(?10 = '', country_code, ?10), "
    "company = iif(?11 = '', company, ?11), job_title = iif(?12 = '', job_title, ?12), "
    "birthday = iif(?13 = '', birthday, ?13), language = iif(?14 = '', language, ?14), "
    "language_code = iif(?15 = '', language_code, ?15), currency = iif(?16 = '', currency, ?16), "
    "tax_number = iif(?17 = '', tax_number, ?17), lead_source = iif(?18 = '', lead_source, ?18), "
    "consent = iif(?26, ?19, consent), notes = iif(?20 = '', notes, ?20), product = iif(?21 = '', product, ?21), "
    "purpose = iif(?22 = '', purpose, ?22), custom_fields = ?23, verification_status = ?24, "
    "verification_detail = ?25, updated_at = CURRENT_TIMESTAMP WHERE id = ?27 RETURNING consent, status";

// The stored values with the row's over them. A blank text leaves the stored value; a null (blank number or yes/no)
// and an empty list (blank multi-select) replace it.
std::string merged_custom_values(const std::string& stored_text, const nlohmann::json& given) {
    // The update overwrites the whole custom_fields column, so the result must carry the stored
    // keys the row does not mention. Stored text that is not a JSON object counts as having no
    // values.
    auto stored = records::parse_stored_json(stored_text);
    nlohmann::json merged = stored && stored->is_object() ? std::move(*stored) : nlohmann::json::object();
    // Stored {"city":"Oslo","age":4} with given {"city":"","age":null} becomes
    // {"city":"Oslo","age":null}.
    for (const auto& [key, value] : given.items())
        if (!(value.is_string() && value.get_ref<const std::string&>().empty())) merged[key] = value;
    return merged.dump();
}

} // namespace

ContactImportWriter::ContactImportWriter(storage::Connection& db, std::int64_t list_id, DuplicateAction action,
                                         std::string consent_source)
    : db_(db), list_id_(list_id), action_(action), consent_source_(std::move(consent_source)) {}

// The caller passes the start of the error message, so a failed duplicate reads differently from a
// failed new contact.
std::int64_t ContactImportWriter::insert(const ImportedContact& contact, std::string_view failure) {
    try {
        auto statement = db_.prepare(kInsert);
        bind_values(statement, contact, contact.custom_values.dump());
        statement.bind(26, consent_source_);
        statement.run();
        // Read straight after the insert, because a later insert on this connection, such as the
        // one in join_list(), can change it.
        return db_.last_insert_rowid();
    } catch (const storage::SqliteError& e) {
        throw storage_failure(failure, e.what());
    }
}

// Answers false, with nothing written, when the row's address belongs to another live contact.
// Otherwise it updates the contact and, where needed, stops its queued mail.
bool ContactImportWriter::update(const ImportedContact& contact, std::int64_t id) {
    std::string stored_values;
    bool clash = false;
    try {
        // Another live contact holding the new address would leave two contacts answering to it.
        auto read = db_.prepare(
            "SELECT custom_fields, ?2 <> '' AND lower(trim(email)) <> lower(?2) AND EXISTS(SELECT 1 FROM contacts "
            "WHERE lower(trim(email)) = lower(?2) AND status <> 'deleted' AND id <> ?1) FROM contacts WHERE id = ?1");
        // The clash test applies just when the row would change the address. A row repeating the
        // contact's own address passes, even if another live contact already shares it.
        read.bind_all(id, contact.email);
        if (read.step()) {
            stored_values = read.column<std::string>(0);
            clash = read.column<bool>(1);
        }
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read existing custom values: ", e.what());
    }
    if (clash) return false;
    std::string consent, status;
    try {
        auto statement = db_.prepare(kUpdate);
        bind_values(statement, contact, merged_custom_values(stored_values, contact.custom_values));
        statement.bind(26, contact.consent_given);
        statement.bind(27, id);
        // SQL evaluates the right-hand sides against the old row, so the test that protects a
        // custom display name sees the flag as stored before this update, not the ?5 being
        // written.
        statement.bind(28, contact.display_name_given);
        // RETURNING gives the values after the update, so an opt-out that came with this very row
        // is seen below.
        if (statement.step()) {
            consent = statement.column<std::string>(0);
            status = statement.column<std::string>(1);
        }
        // Steps on until no row is left, so that the statement has finished before the next one
        // runs.
        while (statement.step()) {
        }
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update a contact: ", e.what());
    }
    // Mail already queued for a contact that has now opted out (or no longer subscribes) must not go.
    if (consent == "opt_out" || status != "subscribed") {
        try {
            suppress_pending_deliveries_for_contact(db_, id, DeliveryStopCause::contact_ineligible);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to stop queued mail for an updated contact: ", e.what());
        }
    }
    return true;
}

void ContactImportWriter::join_list(std::int64_t id) {
    try {
        // Several rows of a file can match one contact; OR IGNORE lets a membership that conflicts
        // with an existing one pass without an error.
        db_.prepare("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)")
            .bind_all(list_id_, id)
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to add a contact to the list: ", e.what());
    }
}

// Looks for a match first, then acts on it, and joins the list last because a new contact has no
// id before its insert.
ImportOutcome ContactImportWriter::save(const ImportedContact& contact) {
    std::optional<std::int64_t> match;
    try {
        // The lowest id of a live contact with the address or the phone: each half is one index lookup. Rows saved
        // earlier in the same import take part.
        auto find = db_.prepare("SELECT min(id) FROM (SELECT id FROM contacts WHERE ?1 <> '' AND lower(trim(email)) = "
                                "lower(?1) AND status <> 'deleted' UNION ALL SELECT id FROM contacts WHERE ?2 <> '' "
                                "AND phone = ?2 AND status <> 'deleted')");
        // An empty address or phone matches nothing, so a row with neither is inserted whatever
        // the duplicate action.
        find.bind_all(contact.email, contact.phone);
        // min() without grouping gives one row even when nothing matched, holding null; hence the
        // step's answer is not tested and the column is read as optional.
        find.step();
        match = find.column<std::optional<std::int64_t>>(0);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to check for duplicate contacts: ", e.what());
    }
    ImportOutcome outcome = ImportOutcome::inserted;
    std::int64_t id = 0;
    if (!match) {
        id = insert(contact, "Unable to add a contact: ");
    } else if (action_ == DuplicateAction::skip) {
        outcome = ImportOutcome::skipped;
    } else if (action_ == DuplicateAction::duplicate) {
        id = insert(contact, "Unable to import a duplicate contact: ");
        outcome = ImportOutcome::inserted_duplicate;
    } else {
        // Suppose the phone matches contact 12 and the address contact 40. The lower id, 12, is
        // chosen, and update() refuses because 40 holds the address. With the ids the other way
        // round, the contact that already has the address is chosen and the update goes ahead.
        id = *match;
        outcome = update(contact, id) ? ImportOutcome::updated : ImportOutcome::refused;
    }
    // A skipped match is left out of the list as well, and its id is still 0 here. A refused row
    // does not bring the contact it matched into the list either.
    if (outcome != ImportOutcome::skipped && outcome != ImportOutcome::refused) join_list(id);
    return outcome;
}

} // namespace quill::contacts
