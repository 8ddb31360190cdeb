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

namespace {

// The columns of a row that one or more indexes hold (with the search entry, the counts and the page positions
// that triggers keep from them), as they stand before an update.
struct IndexedColumns {
    std::string email, first_name, last_name, display_name, phone, country, country_code, language_code, lead_source,
        consent, status, verification_status;
    bool archived = false;
};

std::optional<IndexedColumns> indexed_columns(storage::Connection& db, std::int64_t id) {
    auto query = db.prepare("SELECT email, first_name, last_name, display_name, phone, country, country_code, "
                            "language_code, lead_source, consent, status, verification_status, archived_at IS NOT NULL "
                            "FROM contacts WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    IndexedColumns row;
    std::string* texts[] = {&row.email,       &row.first_name, &row.last_name,    &row.display_name,
                            &row.phone,       &row.country,    &row.country_code, &row.language_code,
                            &row.lead_source, &row.consent,    &row.status,       &row.verification_status};
    for (int i = 0; i < 12; ++i)
        *texts[i] = query.column<std::string>(i);
    row.archived = query.column<std::int64_t>(12) != 0;
    return row;
}

// The update of the row `old` to `values`: the columns no index holds are always set, an indexed one only when its
// value changes, with the same outcome as the full update (a deleted contact comes back as subscribed, a changed
// consent records contact sync as its source, now).
std::string update_text(const IndexedColumns& old, const SyncedContactValues& v) {
    std::string sql = "UPDATE contacts SET display_name_custom = ?5, address = ?7, postcode = ?8, company = ?11, "
                      "job_title = ?12, birthday = ?13, language = ?14, currency = ?16, tax_number = ?17, "
                      "notes = ?20, custom_fields = ?21";
    const auto set_if_changed = [&](const std::string& before, const std::string& after, const char* assignment) {
        if (before != after) sql += assignment;
    };
    set_if_changed(old.email, v.email, ", email = ?1");
    set_if_changed(old.first_name, v.first_name, ", first_name = ?2");
    set_if_changed(old.last_name, v.last_name, ", last_name = ?3");
    set_if_changed(old.display_name, v.display_name, ", display_name = ?4");
    set_if_changed(old.phone, v.phone, ", phone = ?6");
    set_if_changed(old.country, v.country, ", country = ?9");
    set_if_changed(old.country_code, v.country_code, ", country_code = ?10");
    set_if_changed(old.language_code, v.language_code, ", language_code = ?15");
    set_if_changed(old.lead_source, v.lead_source, ", lead_source = ?18");
    set_if_changed(old.consent, v.consent,
                   ", consent = ?19, consent_source = 'Contact Sync', consent_at = CURRENT_TIMESTAMP");
    if (old.status == "deleted") sql += ", status = 'subscribed'";
    if (v.archived)
        sql += ", archived_at = CURRENT_TIMESTAMP";
    else if (old.archived)
        sql += ", archived_at = NULL";
    if (v.incomplete) {
        if (old.verification_status != "incomplete") sql += ", verification_status = 'incomplete'";
        sql += ", verification_detail = ?24";
    } else if (old.verification_status == "incomplete") {
        sql += ", verification_status = 'unknown', verification_detail = ''";
    }
    sql += ", updated_at = CURRENT_TIMESTAMP WHERE id = ?25";
    return sql;
}

} // namespace

void update_synced_contact(storage::Connection& db, std::int64_t id, const SyncedContactValues& values) {
    // SQLite rewrites the entries of every index whose columns an UPDATE sets, whether their values change or not,
    // so that a peer's usual change (a note, a company) would cost a dozen index writes for nothing.
    const auto old = indexed_columns(db, id);
    if (!old) return; // no such row: the update would change nothing
    auto update = db.prepare(update_text(*old, values));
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
