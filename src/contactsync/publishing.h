// Publishing: the contacts table turned into the entries of this program's own snapshot, keeping each contact's
// sync identity from pass to pass and taking a peer's identity for a person it already publishes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "contactsync/packed_entries.h"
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
    // Of the row it was read from, with the custom-field definitions: an equal one makes an equal contact. 0 when
    // it was not read from a row.
    std::uint64_t fingerprint = 0;
};

// An own entry known to be in step with the row of its local id while the row has this fingerprint.
struct InStepRow {
    std::uint64_t fingerprint = 0;
    std::size_t entry = 0;
};
// By row id.
using InStepRows = std::unordered_map<std::int64_t, InStepRow>;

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
// The same in place.
void take_peer_only_fields(SyncContact& contact, const SnapshotEntry& entry);

// Milliseconds since 1970 by the system clock, 0 before it.
std::int64_t unix_millis_now();

// Updates the own snapshot's entries in place from the local contacts; answers how many it created or changed.
// A changed entry's time is `now`, or one past its previous time when that is not earlier, so that a local change
// always beats the version it replaces. An entry last applied from a peer is unchanged while the contact is what
// storing that entry made of it (`definitions` tell under which keys its custom values went).
std::uint64_t build_own_snapshot_entries(Snapshot& own, const std::vector<LocalContact>& locals,
                                         const std::vector<Snapshot>& peers, const CustomFieldDefinitions& definitions,
                                         std::int64_t now);

class PeerIndex;

// Own entries held as no more than their local id and state until a contact needs them: the builder asks whether a
// contact is the one its entry was last brought in step with, and has the entry read whole before it looks at
// anything else of it.
class LazyOwnEntries {
  public:
    virtual ~LazyOwnEntries() = default;
    virtual std::size_t count() const = 0;
    // Held as long as the entries are.
    virtual const std::string& local_id(std::size_t index) const = 0;
    virtual SnapshotEntryState state(std::size_t index) const = 0;
    // Whether the entry at `index` is in step with a contact of this fingerprint, and so unchanged.
    virtual bool in_step(std::size_t index, std::uint64_t fingerprint) const = 0;
    // The entry at `index`, read whole on first use; it stays where it is.
    virtual SnapshotEntry& entry(std::size_t index) = 0;
};

// build_own_snapshot_entries one local contact at a time, so that the contacts need not be held together: take()
// each of them, then finish() once, which answers the count. `expected_contacts`, the number of rows about to be
// taken when it is known, lets the own entries make room for the new ones at once, so that they are never held
// twice while the entries grow. With `lazy`, the own entries are those it holds, read only where a contact needs
// them, and `own` (which has none) receives the new entries alone.
class OwnSnapshotBuilder {
  public:
    OwnSnapshotBuilder(Snapshot& own, const PeerEntries& peers, const CustomFieldDefinitions& definitions,
                       std::int64_t now, std::size_t expected_contacts = 0, LazyOwnEntries* lazy = nullptr);
    ~OwnSnapshotBuilder();
    OwnSnapshotBuilder(const OwnSnapshotBuilder&) = delete;
    OwnSnapshotBuilder& operator=(const OwnSnapshotBuilder&) = delete;

    // The contact's texts may be moved into the own snapshot.
    void take(LocalContact&& local);
    // The contact of the entry at `index`, as `lazy` knows it to be in step with, of this fingerprint.
    void take_in_step(std::size_t index, std::uint64_t fingerprint);
    std::uint64_t finish();
    // After finish(), by own entry (those of `lazy` first, when it is given): the fingerprint of the contact the
    // entry is now in step with, or 0 for an entry no contact was taken for.
    const std::vector<std::uint64_t>& fingerprints() const { return fingerprints_; }

  private:
    std::string_view local_id_of(std::size_t index) const;
    SnapshotEntryState state_of(std::size_t index) const;
    SnapshotEntry& existing(std::size_t index);

    Snapshot& own_;
    const PeerEntries& peers_;
    const CustomFieldDefinitions& definitions_;
    std::int64_t now_;
    std::unordered_map<std::string_view, std::size_t> own_by_local_id_;
    // By the first own entry of each local id: whether a contact of that id was taken.
    std::vector<bool> taken_;
    // By own entry: the first entry of its local id.
    std::vector<std::size_t> first_;
    std::unique_ptr<PeerIndex> peer_index_;
    std::size_t own_count_ = 0;        // the entries there were before any new one
    std::vector<SnapshotEntry> added_; // the new entries the room made at the start had no place for
    std::vector<std::uint64_t> fingerprints_;
    LazyOwnEntries* lazy_;
    std::uint64_t count_ = 0;
};

// Hands every row of the contacts table to `take` as publishing sees it, one at a time; `take` may move from it.
// A row that `in_step` names with its fingerprint is not read further: its fingerprint goes to `in_step_marks` at
// its entry instead. Throws commands::UserError with SQLite's text.
void for_each_local_contact(storage::Connection& db, const CustomFieldDefinitions& definitions,
                            const std::function<void(LocalContact&)>& take, const InStepRows* in_step = nullptr,
                            std::vector<std::uint64_t>* in_step_marks = nullptr);
// How many rows for_each_local_contact would hand on now; 0 when that cannot be told.
std::size_t count_local_contacts(storage::Connection& db) noexcept;
std::uint64_t build_own_snapshot_entries(Snapshot& own, const std::vector<LocalContact>& locals,
                                         const std::vector<Snapshot>& peers, const CustomFieldDefinitions& definitions);

} // namespace quill::contactsync
