// The contacts table as contact sync changes it: finding the local contact a peer's entry stands for, and writing
// the peer's version of it. Each call works on the caller's connection, inside the caller's transaction; every
// failure throws storage::SqliteError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::contacts {

// The columns a peer's contact fills, already cut and normalised.
struct SyncedContactValues {
    std::string email, first_name, last_name, display_name;
    bool display_name_custom = false;
    std::string phone, address, postcode, country, country_code, company, job_title, birthday, language, language_code,
        currency, tax_number, lead_source, consent, notes, custom_fields;
    bool archived = false;
    bool incomplete = false;
};

// Whether a row of that id exists, whatever its status.
bool contact_exists(storage::Connection& db, std::int64_t id);

// The most recently updated contact that is not deleted with this address (`email_key`: spaces trimmed, ASCII
// lower-cased), else with this phone (`phone_key`: without spaces, "-", "(" and ")") where the incoming or the
// stored address is empty. An empty key matches nothing. Both look-ups are served by indexes.
std::optional<std::int64_t> match_synced_contact(storage::Connection& db, std::string_view email_key,
                                                 std::string_view phone_key, bool incoming_email_empty);

std::int64_t insert_synced_contact(storage::Connection& db, const SyncedContactValues& values);
// Takes every mapped column; a deleted contact comes back as subscribed, and a changed consent records contact sync
// as its source, now.
void update_synced_contact(storage::Connection& db, std::int64_t id, const SyncedContactValues& values);
// Stops its queued mail, removes it from its lists and marks it deleted.
void delete_synced_contact(storage::Connection& db, std::int64_t id);
// Stops the queued mail of a contact that may no longer be mailed.
void stop_mail_of_ineligible_contact(storage::Connection& db, std::int64_t id);

// Defines the custom field unless a definition of that key (ASCII case aside) exists, which is left untouched;
// answers the key as it is defined.
std::string define_synced_custom_field(storage::Connection& db, std::string_view key, std::string_view label,
                                       std::string_view type, std::string_view options_json);

// The sentence of a synchronised contact that cannot be mailed as it stands.
inline constexpr std::string_view kIncompleteSyncedContact = "This synchronized contact is incomplete for Quillstone.";

} // namespace quill::contacts
