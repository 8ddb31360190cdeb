// Applying a peer's entry: the local contact it stands for is found, then created, updated, archived or deleted,
// with the custom-field definitions its values need, and its queued mail stopped when it may no longer receive it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "contactsync/publishing.h"
#include "contactsync/snapshot.h"
#include "storage/sqlite.h"

namespace quill::contactsync {

// Applies one entry on `db`, inside the caller's transaction and under a savepoint of its own, so that a failure
// leaves nothing of this entry and the entries before it intact. Answers the local contact's id in decimal (or
// `local_id` as given, or empty, for a deleted entry that found no contact). Throws commands::UserError with
// SQLite's text.
std::string apply_incoming_entry(storage::Connection& db, const std::optional<std::string>& local_id,
                                 const SnapshotEntry& entry);

// The custom-field keys defined so far in one transaction, each with the key its definition is stored under.
using DefinedFieldKeys = std::unordered_map<std::string, std::string>;

// The same without a savepoint: a failure may leave part of this entry written, so the caller rolls its
// transaction back. For a batch of entries, which then applies again the entries before the failing one. `known`
// belongs to the batch's transaction: begin each transaction with an empty one.
std::string apply_incoming_entry_unguarded(storage::Connection& db, const std::optional<std::string>& local_id,
                                           const SnapshotEntry& entry, DefinedFieldKeys& known);

// The same in a connection and a transaction of its own.
std::string apply_incoming_entry(const std::filesystem::path& database, const std::optional<std::string>& local_id,
                                 const SnapshotEntry& entry);

// The incoming contact as publishing reads it back once this program has stored it: cut to the column limits,
// normalised, named by the display-name rule, its custom values under the keys they are defined by. Publishing
// compares a contact with this, so that what storing only cut or cleaned is never published back as a change.
SyncContact stored_form(const SyncContact& incoming, SnapshotEntryState state,
                        const CustomFieldDefinitions& definitions);

} // namespace quill::contactsync
