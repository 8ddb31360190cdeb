// Publishing: the contacts table turned into the entries of this program's own snapshot, keeping each contact's
// sync identity from pass to pass and taking a peer's identity for a person it already publishes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "contactsync/snapshot.h"
#include "storage/sqlite.h"

namespace quill::contactsync {

struct CustomFieldDefinition {
    std::string label;
    std::string field_type;
    std::vector<std::string> options;
};

using CustomFieldDefinitions = std::map<std::string, CustomFieldDefinition>;

struct LocalContact {
    SyncContact contact;
    std::string local_id;
    SnapshotEntryState state = SnapshotEntryState::active;
};

// Every definition, archived ones included; rows that cannot be read are left out.
CustomFieldDefinitions load_custom_field_definitions(storage::Connection& db);

// Every row of the contacts table. Throws commands::UserError with SQLite's text.
std::vector<LocalContact> load_local_contacts(storage::Connection& db);

// The custom values as published: with their definition where one exists, else as text fields of their key.
SyncVariables to_sync_variables(const nlohmann::json& custom_values, const CustomFieldDefinitions& definitions);

// Whether the peer's entry is the same person: the same e-mail (ASCII letters without regard to case), or the
// same phone digits and "+" signs when one of the two has no e-mail. Two different addresses are never the same
// person, however their phones agree.
bool is_same_contact(const LocalContact& local, const SnapshotEntry& peer);

// The contact with the four fields only peers keep taken from the entry's contact.
SyncContact keep_peer_only_fields(SyncContact contact, const SnapshotEntry& entry);

// Milliseconds since 1970 by the system clock, 0 before it.
std::int64_t unix_millis_now();

// Updates the own snapshot's entries in place from the local contacts; answers how many it created or changed.
// A changed entry's time is `now`, or one past its previous time when that is not earlier, so that a local change
// always beats the version it replaces. An entry last applied from a peer is unchanged while the contact is what
// storing that entry made of it (`definitions` tell under which keys its custom values went).
std::uint64_t build_own_snapshot_entries(Snapshot& own, const std::vector<LocalContact>& locals,
                                         const std::vector<Snapshot>& peers, const CustomFieldDefinitions& definitions,
                                         std::int64_t now);
std::uint64_t build_own_snapshot_entries(Snapshot& own, const std::vector<LocalContact>& locals,
                                         const std::vector<Snapshot>& peers, const CustomFieldDefinitions& definitions);

} // namespace quill::contactsync
