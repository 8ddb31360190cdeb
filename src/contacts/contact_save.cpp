/*
 * Adds a contact or edits an existing one, puts it in a list and returns the stored record. The
 * input is first turned into one set of checked values, then the list is looked up and the address
 * verified, all before the write transaction opens, so a verifier's wait never holds it. Inside
 * the transaction come the duplicate check, the insert or update, the list membership and the
 * stopping of queued mail, which are kept or dropped together. Storage errors met on the way are
 * rethrown with a text naming the step that failed.
 */
#include "contacts/contact_save.h"

#include <optional>
#include <string>

#include "accounts/email_verification.h"
#include "commands/errors.h"
#include "contacts/contact_query.h"
#include "contacts/custom_fields.h"
#include "contacts/field_rules.h"
#include "contacts/follow_ups.h"
#include "core/settings.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using commands::UserError;
using storage::storage_failure;

// The values a save writes, every one already checked and normalised.
struct ContactValues {
    std::string email, first_name, last_name, display_name;
    bool display_name_custom = false;
    // The verification status and detail stay empty after checked_values; set_verification must
    // fill them before the values are written.
    std::string phone, address, postcode, country, country_code, company, job_title, birthday, language, language_code,
        currency, tax_number, lead_source, consent, notes, product, purpose, custom_fields, verification_status,
        verification_detail, consent_source, status;
};

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

// Turns the exception of validate_field_key into a yes or no, so that the caller can put the
// offending key into its own message.
bool is_acceptable_key(std::string_view key) {
    try {
        validate_field_key(key);
        return true;
    } catch (const UserError&) {
        return false;
    }
}

// The custom values to store: every key well formed, the values of active definitions normalised.
std::string checked_custom_values(const core::AppState& state, const nlohmann::json& values) {
    // Null and arrays are refused as well, so a contact without custom values must send {}.
    if (!values.is_object()) throw UserError("Custom personalization values must be an object.");
    // The object's keys come in byte order, so the first bad key named is the same whatever order was sent.
    for (const auto& [key, value] : values.items())
        if (!is_acceptable_key(key))
            throw UserError("Custom field \"" + key +
                            "\" must start with a letter and contain only letters, numbers, or underscores.");
    return validate_custom_values(values, list_contact_custom_fields(state, false)).dump();
}

// The first rule broken throws, so the order of the checks decides which message a user with
// several mistakes sees. Nothing is written here.
ContactValues checked_values(const core::AppState& state, const records::SaveContactInput& input) {
    ContactValues v;
    v.email = mail::normalize_email_address(input.email);
    v.first_name = trimmed(input.first_name);
    v.last_name = trimmed(input.last_name);
    // Tested after trimming, so a name of spaces alone counts as missing.
    if (v.first_name.empty()) throw UserError("First name is required when adding or editing a contact.");
    if (v.last_name.empty()) throw UserError("Last name is required when adding or editing a contact.");
    if (!mail::has_valid_address_syntax(v.email, mail::AddressForm::address_only))
        throw UserError("Enter a valid contact email address.");
    v.consent_source = trimmed(input.consent_source);
    if (v.consent_source.empty()) throw UserError("Record the contact consent source.");
    // Compared exactly, without trimming or case folding: "Subscribed" is refused. It also keeps a
    // save from setting any other status, such as "deleted".
    if (input.status != "subscribed" && input.status != "unsubscribed")
        throw UserError("The contact status must be subscribed or unsubscribed.");
    v.status = input.status;

    v.phone = validate_phone_number(input.phone);
    // The name and the code are checked as a pair but stored apart: the returned code goes in
    // here, the trimmed name further down. Only the language code is folded to lower case.
    v.country_code = validate_name_and_code("Country", input.country, input.country_code);
    v.language_code = text::fold_ascii_lower(validate_name_and_code("Language", input.language, input.language_code));
    v.currency = validate_currency(input.currency);
    v.consent = parse_consent(input.consent);
    validate_birthday(input.birthday);
    v.birthday = trimmed(input.birthday);

    const std::string formed = trimmed(v.first_name + " " + v.last_name);
    const std::string custom = trimmed(input.display_name);
    // The custom name is used only when the flag is set and some text is left after trimming. With
    // "Ada" and "Lovelace", the flag set and a display name of "  ", the contact is shown as "Ada
    // Lovelace".
    v.display_name = input.display_name_custom && !custom.empty() ? custom : formed;
    v.display_name_custom = input.display_name_custom;

    // Last of the checks, as it needs the stored field definitions and not just the input.
    v.custom_fields = checked_custom_values(state, input.custom_fields);
    v.address = trimmed(input.address);
    v.postcode = trimmed(input.postcode);
    v.country = trimmed(input.country);
    v.company = trimmed(input.company);
    v.job_title = trimmed(input.job_title);
    v.language = trimmed(input.language);
    v.tax_number = trimmed(input.tax_number);
    v.lead_source = trimmed(input.lead_source);
    v.notes = trimmed(input.notes);
    v.product = trimmed(input.product);
    v.purpose = trimmed(input.purpose);
    return v;
}

// Uses a connection of its own, closed again before verification starts, and reports a missing
// list before the verifier is called.
void check_list(const core::AppState& state, std::int64_t list_id) {
    auto db = storage::open_database(state.database_path);
    bool exists = false;
    try {
        exists = email_list_exists(db, list_id);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to validate the email list: ", e.what());
    }
    if (!exists) throw UserError("The selected email list no longer exists.");
}

// Runs for edits as well as new contacts, so with the setting on, each save verifies the address
// again. With it off, the verifier is not called and the status becomes "unknown", replacing any
// earlier result on an edit.
void set_verification(const core::AppState& state, const AddressVerifier& verify, ContactValues& v) {
    if (!core::get_settings(state.database_path).verify_before_import) {
        v.verification_status = "unknown";
        v.verification_detail = "Verification was disabled when the contact was saved.";
        return;
    }
    auto result = verify(v.email);
    // Only bad syntax or the status "invalid" stops the save; any other status is stored with its
    // detail.
    if (!result.syntax_valid || result.status == "invalid")
        throw UserError("This contact could not be added: " + result.detail);
    v.verification_status = std::move(result.status);
    v.verification_detail = std::move(result.detail);
}

// Inside the write transaction, so that two saves of one address at the same time cannot both pass. Each half is an
// index lookup: the address by its normalised expression, the phone by its own index.
void check_duplicate(storage::Connection& db, const ContactValues& v, std::optional<std::int64_t> id) {
    bool found = false;
    try {
        auto query = db.prepare(
            "SELECT 1 FROM contacts WHERE lower(trim(email)) = lower(?1) AND status <> 'deleted' AND id <> ?3 UNION "
            "ALL SELECT 1 FROM contacts WHERE ?2 <> '' AND phone = ?2 AND status <> 'deleted' AND id <> ?3 LIMIT 1");
        // An edit must not clash with itself: saving contact 7 binds 7 as ?3, which leaves out its
        // own row. A new contact binds -1, which leaves out nothing while ids are positive. An
        // empty phone makes the second half match no row, so contacts without a phone never clash
        // over it. Archived contacts still count as duplicates.
        query.bind_all(v.email, v.phone, id.value_or(-1));
        found = query.step();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to check for a duplicate contact: ", e.what());
    }
    if (found) throw UserError("Another contact already uses this email address or phone number.");
}

// The order here is the meaning of ?1 to ?27 in both the INSERT and the UPDATE, and extra values
// follow from ?28, where the update expects the id. A field added to this list shifts every later
// number, so both statements must change with it.
template <class... Extra>
void bind_values(storage::Statement& statement, const ContactValues& v, const Extra&... extra) {
    statement.bind_all(v.email, v.first_name, v.last_name, v.display_name, v.display_name_custom, v.phone, v.address,
                       v.postcode, v.country, v.country_code, v.company, v.job_title, v.birthday, v.language,
                       v.language_code, v.currency, v.tax_number, v.lead_source, v.consent, v.notes, v.product,
                       v.purpose, v.custom_fields, v.verification_status, v.verification_detail, v.consent_source,
                       v.status, extra...);
}

std::int64_t insert_contact(storage::Connection& db, const ContactValues& v) {
    try {
        auto insert = db.prepare(
            "INSERT INTO contacts (email, first_name, last_name, display_name, display_name_custom, phone, address, "
            "postcode, country, country_code, company, job_title, birthday, language, language_code, currency, "
            "tax_number, lead_source, consent, notes, product, purpose, custom_fields, verification_status, "
            "verification_detail, consent_source, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
            "?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27)");
        bind_values(insert, v);
        insert.run();
        // Read straight after the insert on the same connection, since the list membership written
        // next may change the last row id.
        return db.last_insert_rowid();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to add the contact: ", e.what());
    }
}

// SQLite evaluates each SET expression against the row as it was, so the CASE compares the stored
// consent with the new one although the same statement replaces it. IS NOT also counts a change
// from NULL, where <> would yield NULL and keep the old time.
void update_contact(storage::Connection& db, const ContactValues& v, std::int64_t id) {
    try {
        // The consent time follows the consent: it moves whenever the consent or its source changes.
        auto update = db.prepare(
            "UPDATE contacts SET consent_at = CASE WHEN consent IS NOT ?19 OR consent_source IS NOT ?26 THEN "
            "CURRENT_TIMESTAMP ELSE consent_at END, email = ?1, first_name = ?2, last_name = ?3, display_name = ?4, "
            "display_name_custom = ?5, phone = ?6, address = ?7, postcode = ?8, country = ?9, country_code = ?10, "
            "company = ?11, job_title = ?12, birthday = ?13, language = ?14, language_code = ?15, currency = ?16, "
            "tax_number = ?17, lead_source = ?18, consent = ?19, notes = ?20, product = ?21, purpose = ?22, "
            "custom_fields = ?23, verification_status = ?24, verification_detail = ?25, consent_source = ?26, status = "
            "?27, updated_at = CURRENT_TIMESTAMP WHERE id = ?28");
        bind_values(update, v, id);
        update.run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to update the contact: ", e.what());
    }
}

std::int64_t write_contact(const core::AppState& state, const ContactValues& v,
                           const records::SaveContactInput& input) {
    auto db = storage::open_database(state.database_path);
    // Optional so that the start can fail inside its own try while the transaction lives on to the
    // end of the function. Declared after the connection, it is destroyed first; an exception
    // before the commit therefore rolls everything back while the connection is still open.
    std::optional<storage::Transaction> tx;
    try {
        tx.emplace(db);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to start saving the contact: ", e.what());
    }
    check_duplicate(db, v, input.id);
    const std::int64_t id = input.id ? *input.id : insert_contact(db, v);
    if (input.id) update_contact(db, v, id);
    // Saving only adds to the chosen list; memberships in other lists stay. OR IGNORE lets a
    // repeated save pass when the pair is already recorded under a uniqueness rule.
    try {
        db.prepare("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)")
            .bind_all(input.list_id, id)
            .run();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to add the contact to the list: ", e.what());
    }
    // Either condition is enough: a "subscribed" contact whose consent is "opt_out" also has its
    // pending mail stopped. Being in the same transaction, the new state and the stopped mail are
    // committed together.
    if (v.status != "subscribed" || v.consent == "opt_out") {
        try {
            suppress_pending_deliveries_for_contact(db, id, DeliveryStopCause::contact_ineligible);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to stop queued mail for the contact: ", e.what());
        }
    }
    try {
        tx->commit();
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to commit the contact: ", e.what());
    }
    return id;
}

} // namespace

// EXISTS yields exactly one row holding 0 or 1, so the result of step needs no test. A SqliteError
// passes to the caller, which words the message.
bool email_list_exists(storage::Connection& db, std::int64_t list_id) {
    auto query = db.prepare("SELECT EXISTS(SELECT 1 FROM email_lists WHERE id = ?1)");
    query.bind(1, list_id);
    query.step();
    return query.column<bool>(0);
}

records::Contact save_contact(const core::AppState& state, const records::SaveContactInput& input,
                              const AddressVerifier& verify) {
    ContactValues values = checked_values(state, input);
    check_list(state, input.list_id);
    set_verification(state, verify, values);
    const std::int64_t id = write_contact(state, values, input);
    // Read back after the commit, so the result carries what the database filled in, such as the
    // id and creation time. It is taken before the sync runs and does not show anything the sync
    // changes.
    auto saved = read_contact(state, id);
    run_contact_sync_quietly(state.database_path);
    return saved;
}

// Supplies the standard verifier, with the same address-only form that checked_values demands; the
// other overload lets a caller pass its own.
records::Contact save_contact(const core::AppState& state, const records::SaveContactInput& input) {
    return save_contact(state, input, [](std::string_view address) {
        return accounts::verify_email_address(address, mail::AddressForm::address_only);
    });
}

} // namespace quill::contacts
