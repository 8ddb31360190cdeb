#include "contacts/synced_contacts.h"

#include "contacts/follow_ups.h"

namespace quill::contacts {

namespace {

// The phone with the separators people write removed; the same expression is indexed (idx_contacts_phone_key).
#define QUILL_PHONE_KEY "replace(replace(replace(replace(phone, ' ', ''), '-', ''), '(', ''), ')', '')"

std::optional<std::int64_t> first_id(storage::Statement& query) {
    if (!query.step()) return std::nullopt;
    return query.column<std::int64_t>(0);
}

storage::Statement& bind_values(storage::Statement& s, const SyncedContactValues& v) {
    s.bind_all(v.email, v.first_name, v.last_name, v.display_name, v.display_name_custom, v.phone, v.address,
               v.postcode, v.country, v.country_code, v.company, v.job_title, v.birthday, v.language, v.language_code,
               v.currency, v.tax_number, v.lead_source, v.consent, v.notes, v.custom_fields);
    s.bind(22, v.archived);
    s.bind(23, v.incomplete);
    s.bind(24, kIncompleteSyncedContact);
    return s;
}

} // namespace

bool contact_exists(storage::Connection& db, std::int64_t id) {
    auto query = db.prepare("SELECT 1 FROM contacts WHERE id = ?1");
    query.bind(1, id);
    return query.step();
}

std::optional<std::int64_t> match_synced_contact(storage::Connection& db, std::string_view email_key,
                                                 std::string_view phone_key, bool incoming_email_empty) {
    // One person, one identity: an address match wins, and a shared phone never joins two different addresses.
    if (!email_key.empty()) {
        auto by_email = db.prepare("SELECT id FROM contacts WHERE lower(trim(email)) = ?1 AND status <> 'deleted' "
                                   "ORDER BY updated_at DESC, id DESC LIMIT 1");
        by_email.bind(1, email_key);
        if (auto id = first_id(by_email)) return id;
    }
    if (phone_key.empty()) return std::nullopt;
    auto by_phone = db.prepare("SELECT id FROM contacts WHERE " QUILL_PHONE_KEY " = ?1 AND status <> 'deleted' "
                               "AND (?2 OR trim(email) = '') ORDER BY updated_at DESC, id DESC LIMIT 1");
    by_phone.bind_all(phone_key, incoming_email_empty);
    return first_id(by_phone);
}

std::int64_t insert_synced_contact(storage::Connection& db, const SyncedContactValues& values) {
    auto insert = db.prepare(
        "INSERT INTO contacts (email, first_name, last_name, display_name, display_name_custom, phone, address, "
        "postcode, country, country_code, company, job_title, birthday, language, language_code, currency, "
        "tax_number, lead_source, consent, notes, custom_fields, consent_source, status, archived_at, "
        "verification_status, verification_detail) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
        "?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, 'Contact Sync', 'subscribed', "
        "CASE WHEN ?22 THEN CURRENT_TIMESTAMP END, CASE WHEN ?23 THEN 'incomplete' ELSE 'unknown' END, "
        "CASE WHEN ?23 THEN ?24 ELSE '' END)");
    bind_values(insert, values).run();
    return db.last_insert_rowid();
}

void update_synced_contact(storage::Connection& db, std::int64_t id, const SyncedContactValues& values) {
    // Every right-hand side reads the row as it was before this update.
    auto update = db.prepare(
        "UPDATE contacts SET email = ?1, first_name = ?2, last_name = ?3, display_name = ?4, "
        "display_name_custom = ?5, phone = ?6, address = ?7, postcode = ?8, country = ?9, country_code = ?10, "
        "company = ?11, job_title = ?12, birthday = ?13, language = ?14, language_code = ?15, currency = ?16, "
        "tax_number = ?17, lead_source = ?18, consent = ?19, notes = ?20, custom_fields = ?21, "
        "consent_source = CASE WHEN consent IS ?19 THEN consent_source ELSE 'Contact Sync' END, "
        "consent_at = CASE WHEN consent IS ?19 THEN consent_at ELSE CURRENT_TIMESTAMP END, "
        "status = CASE WHEN status = 'deleted' THEN 'subscribed' ELSE status END, "
        "archived_at = CASE WHEN ?22 THEN CURRENT_TIMESTAMP END, "
        "verification_status = CASE WHEN ?23 THEN 'incomplete' "
        "WHEN verification_status = 'incomplete' THEN 'unknown' ELSE verification_status END, "
        "verification_detail = CASE WHEN ?23 THEN ?24 "
        "WHEN verification_status = 'incomplete' THEN '' ELSE verification_detail END, "
        "updated_at = CURRENT_TIMESTAMP WHERE id = ?25");
    bind_values(update, values).bind(25, id).run();
}

void delete_synced_contact(storage::Connection& db, std::int64_t id) {
    suppress_pending_deliveries_for_contact(db, id, DeliveryStopCause::contact_deleted);
    db.prepare("DELETE FROM list_contacts WHERE contact_id = ?1").bind(1, id).run();
    db.prepare("UPDATE contacts SET status = 'deleted', archived_at = NULL, updated_at = CURRENT_TIMESTAMP "
               "WHERE id = ?1")
        .bind(1, id)
        .run();
}

void stop_mail_of_ineligible_contact(storage::Connection& db, std::int64_t id) {
    suppress_pending_deliveries_for_contact(db, id, DeliveryStopCause::contact_ineligible);
}

std::string define_synced_custom_field(storage::Connection& db, std::string_view key, std::string_view label,
                                       std::string_view type, std::string_view options_json) {
    db.prepare("INSERT INTO contact_custom_fields (label, field_key, field_type, options_json) "
               "VALUES (?1, ?2, ?3, ?4) ON CONFLICT(field_key) DO NOTHING")
        .bind_all(label, key, type, options_json)
        .run();
    // field_key compares without regard to ASCII case, so this finds the definition however it is spelt.
    auto defined = db.prepare("SELECT field_key FROM contact_custom_fields WHERE field_key = ?1");
    defined.bind(1, key);
    return defined.step() ? defined.column<std::string>(0) : std::string(key);
}

} // namespace quill::contacts
