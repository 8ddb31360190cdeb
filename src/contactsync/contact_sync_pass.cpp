#include "contactsync/contact_sync_pass.h"

#include <algorithm>
#include <exception>
#include <future>
#include <mutex>
#include <optional>

#include <sys/stat.h>

#include "commands/errors.h"
#include "contacts/follow_ups.h"
#include "contactsync/apply_entry.h"
#include "contactsync/file_identity.h"
#include "contactsync/local_contact_stream.h"
#include "contactsync/packed_entries.h"
#include "contactsync/publishing.h"
#include "contactsync/recorded_own_snapshot.h"
#include "contactsync/snapshot_files.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"
#include "contactsync/sync_settings.h"
#include "contactsync/unchanged_inputs.h"
#include "storage/bulk_write_settings.h"
#include "storage/contact_pages.h"
#include "storage/contact_summaries.h"
#include "storage/database.h"

namespace quill::contactsync {

namespace {

using records::ContactSyncRunResult;

// Entries applied to one write transaction. Small enough that another writer waits well under its busy time-out
// for the lock (about a second), large enough that the batch's bulk steps (the triggers swapped and restored, the
// index and counts brought in step) and its commit cost little per entry.
constexpr std::size_t kBatchSize = 10000;

bool is_plain_file(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The peers' snapshots with the identity of each file as it was before it was read.
struct PeerSnapshots {
    std::vector<PackedSnapshot> snapshots;
    std::vector<FileIdentity> identities;
};

PeerSnapshots read_peers(const std::vector<std::string>& keys) {
    PeerSnapshots peers;
    peers.snapshots.reserve(keys.size());
    for (const auto& key : keys) {
        peers.identities.push_back(identity_of(snapshot_file_path(key)));
        peers.snapshots.push_back(read_packed_snapshot(key));
    }
    return peers;
}

std::vector<RecordedPeer> recorded_peers(const std::vector<std::string>& keys,
                                         const std::vector<FileIdentity>& identities) {
    std::vector<RecordedPeer> peers;
    for (std::size_t i = 0; i < keys.size(); ++i)
        peers.push_back({keys[i], identities[i]});
    return peers;
}

std::vector<FileIdentity> current_identities(const std::vector<std::string>& keys) {
    std::vector<FileIdentity> identities;
    for (const auto& key : keys)
        identities.push_back(identity_of(snapshot_file_path(key)));
    return identities;
}

// The peers' snapshots read on another thread while the own snapshot is read and the contacts are compared with
// it, which needs a peer's entry only for a contact new to the own snapshot. When every peer's file is still the
// one a pass found valid (`known`), they are read only once an entry is needed, since they would read the same.
// Used from one thread: the first use waits for the reading, and every use answers its outcome, the peers or the
// reading's failure.
class PeersBeingRead : public PeerEntries {
  public:
    PeersBeingRead(const std::vector<std::string>& keys, const std::vector<RecordedPeer>& known)
        : keys_(keys), at_start_(current_identities(keys)),
          known_valid_(!known.empty() && known == recorded_peers(keys, at_start_)),
          reading_(std::async(known_valid_ ? std::launch::deferred : std::launch::async,
                              [&keys] { return read_peers(keys); })) {}

    // The peers' files found valid, once the reading (if it was started) has ended; throws its failure.
    std::vector<RecordedPeer> validated() const {
        if (known_valid_ && !read_ && !failure_) return recorded_peers(keys_, at_start_);
        return recorded_peers(keys_, get().identities);
    }

    PeerSnapshots& get() const {
        if (failure_) std::rethrow_exception(failure_);
        if (!read_) {
            try {
                read_.emplace(reading_.get());
            } catch (...) {
                failure_ = std::current_exception();
                throw;
            }
            entries_.emplace(read_->snapshots);
        }
        return *read_;
    }

    std::size_t snapshot_count() const override { return entries().snapshot_count(); }
    std::size_t entry_count(std::size_t snapshot) const override { return entries().entry_count(snapshot); }
    EntryKeys keys(std::size_t snapshot, std::size_t index) const override { return entries().keys(snapshot, index); }
    SnapshotEntry entry(std::size_t snapshot, std::size_t index) const override {
        return entries().entry(snapshot, index);
    }

  private:
    const PackedPeers& entries() const {
        get();
        return *entries_;
    }

    const std::vector<std::string>& keys_;
    const std::vector<FileIdentity> at_start_;
    const bool known_valid_;
    mutable std::future<PeerSnapshots> reading_;
    mutable std::optional<PeerSnapshots> read_;
    mutable std::optional<PackedPeers> entries_;
    mutable std::exception_ptr failure_;
};

// The peers read anew; a file whose identity has not changed since it was read holds the same text, so its
// snapshot is kept rather than read and held twice.
void read_peers_again(const std::vector<std::string>& keys, PeerSnapshots& peers) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const FileIdentity now = identity_of(snapshot_file_path(keys[i]));
        if (now.exists && now == peers.identities[i]) continue;
        peers.snapshots[i] = PackedSnapshot{}; // freed before its successor is read
        peers.identities[i] = now;
        peers.snapshots[i] = read_packed_snapshot(keys[i]);
    }
}

// The newest version of one sync identity: an own entry, or the peer entry it names; and the first own entry of
// that identity, the one a peer's version is applied over.
struct Winner {
    const SnapshotEntry* own = nullptr;
    std::size_t snapshot = 0;
    std::size_t index = 0;
    std::int64_t updated_at = 0;
    std::string_view source_app;
    std::optional<std::size_t> mine;
};

bool replaces(std::int64_t updated_at, std::string_view source_app, const Winner& held) {
    if (updated_at != held.updated_at) return updated_at > held.updated_at;
    return source_app > held.source_app;
}

std::unordered_map<std::string_view, Winner> merge_winners(const std::vector<SnapshotEntry>& own,
                                                           const PeerEntries& peers, std::int64_t pass_time) {
    std::unordered_map<std::string_view, Winner> merged;
    merged.reserve(own.size());
    for (std::size_t i = 0; i < own.size(); ++i) {
        const SnapshotEntry& entry = own[i];
        auto [slot, inserted] =
            merged.try_emplace(entry.sync_id, Winner{&entry, 0, 0, entry.updated_at, entry.source_app, i});
        if (!inserted && replaces(entry.updated_at, entry.source_app, slot->second)) {
            slot->second.own = &entry;
            slot->second.updated_at = entry.updated_at;
            slot->second.source_app = entry.source_app;
        }
    }
    const std::int64_t latest = pass_time > INT64_MAX - kMaxFutureMillis ? INT64_MAX : pass_time + kMaxFutureMillis;
    for (std::size_t s = 0; s < peers.snapshot_count(); ++s)
        for (std::size_t i = 0; i < peers.entry_count(s); ++i) {
            const EntryKeys keys = peers.keys(s, i);
            if (keys.updated_at > latest) continue;
            const Winner candidate{nullptr, s, i, keys.updated_at, keys.source_app, std::nullopt};
            auto [slot, inserted] = merged.try_emplace(keys.sync_id, candidate);
            if (!inserted && replaces(keys.updated_at, keys.source_app, slot->second))
                slot->second = {nullptr, s, i, keys.updated_at, keys.source_app, slot->second.mine};
        }
    return merged;
}

storage::Connection open(const std::filesystem::path& database) {
    try {
        return storage::open_database(database);
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
}

// Applies the winners that are not already the program's own version, in syncId order, and records each in the
// own snapshot: in place of the own entry it replaces (whose fingerprint is forgotten), or among `additions` for a
// sync identity that is new to it.
// Entries applied before a failing one are committed and recorded all the same, so that the next pass knows them
// (an entry found by neither address nor phone would otherwise be applied again as a second contact); the failure
// is answered for the caller to end the pass with.
std::optional<commands::UserError> apply_winners(const std::filesystem::path& database, Snapshot& own,
                                                 std::vector<std::uint64_t>& fingerprints,
                                                 std::vector<SnapshotEntry>& additions,
                                                 const std::unordered_map<std::string_view, Winner>& merged,
                                                 const PeerEntries& peers, ContactSyncRunResult& result) {
    // By index from here on: the own entries never move, so the winners' pointers into them hold.
    struct Pending {
        std::string_view sync_id;         // for the order only: applying may replace the text it views
        std::optional<std::size_t> place; // the own entry it replaces
        std::optional<std::size_t> own_winner;
        std::size_t snapshot = 0;
        std::size_t index = 0;
    };
    std::vector<Pending> to_apply;
    std::size_t new_entries = 0;
    for (const auto& [sync_id, winner] : merged) {
        if (winner.mine) {
            const SnapshotEntry& mine = own.entries[*winner.mine];
            if (mine.updated_at >= winner.updated_at && mine.source_app == winner.source_app) {
                ++result.skipped.value;
                continue;
            }
        }
        std::optional<std::size_t> own_winner;
        if (winner.own) own_winner = static_cast<std::size_t>(winner.own - own.entries.data());
        to_apply.push_back({sync_id, winner.mine, own_winner, winner.snapshot, winner.index});
        if (!winner.mine) ++new_entries;
    }
    // Applied in syncId order, whatever order the table holds them in.
    std::sort(to_apply.begin(), to_apply.end(),
              [](const Pending& a, const Pending& b) { return a.sync_id < b.sync_id; });
    if (to_apply.empty()) return std::nullopt;
    additions.reserve(new_entries);

    // A batch's entries reach the own snapshot once it has committed.
    std::vector<std::pair<std::optional<std::size_t>, SnapshotEntry>> batch;
    const auto record_batch = [&] {
        for (auto& [place, entry] : batch) {
            auto& counter = entry.state == SnapshotEntryState::active     ? result.applied
                            : entry.state == SnapshotEntryState::archived ? result.archived
                                                                          : result.deleted;
            ++counter.value;
            if (place) {
                own.entries[*place] = std::move(entry);
                fingerprints[*place] = 0; // its contact is what storing the entry made of it, as yet unknown
            } else {
                additions.push_back(std::move(entry));
            }
        }
        batch.clear();
    };
    std::optional<commands::UserError> failure;
    try {
        auto db = open(database);
        // The contacts' indexes stay in memory across a batch.
        const storage::BulkWriteSettings tuned(db, 32 * 1024);
        // Applies to_apply[from, to) in one transaction, as the import writes its rows: the new contacts enter the
        // search index, the counts and the page positions together at the end. Answers the first entry that
        // failed, with the transaction rolled back; else it has committed and the entries are recorded.
        const auto apply_range = [&](std::size_t from,
                                     std::size_t to) -> std::optional<std::pair<std::size_t, commands::UserError>> {
            std::optional<std::pair<std::size_t, commands::UserError>> failed;
            DefinedFieldKeys known;
            storage::Transaction tx(db);
            storage::index_contacts_in_bulk(db, [&] {
                storage::count_contacts_in_bulk(db, [&] {
                    storage::page_contacts_in_bulk(db, [&] {
                        for (std::size_t i = from; i < to; ++i) {
                            const Pending& pending = to_apply[i];
                            std::optional<std::string> local_id;
                            if (pending.place) local_id = own.entries[*pending.place].local_id;
                            SnapshotEntry entry = pending.own_winner ? own.entries[*pending.own_winner]
                                                                     : peers.entry(pending.snapshot, pending.index);
                            try {
                                entry.local_id = apply_incoming_entry_unguarded(db, local_id, entry, known);
                            } catch (const commands::UserError& e) {
                                failed.emplace(i, e);
                                return;
                            }
                            batch.emplace_back(pending.place, std::move(entry));
                        }
                    });
                });
            });
            if (failed) {
                batch.clear();
                return failed; // rolled back with the transaction
            }
            tx.commit();
            record_batch();
            return std::nullopt;
        };
        for (std::size_t start = 0; start < to_apply.size() && !failure; start += kBatchSize) {
            const auto failed = apply_range(start, std::min(to_apply.size(), start + kBatchSize));
            if (!failed) continue;
            // The result of a savepoint per entry without its cost on every entry: the entries before the failing
            // one are applied again without it and stay applied; the pass ends with the failure.
            failure = failed->second;
            if (failed->first > start) {
                if (const auto again = apply_range(start, failed->first)) failure = again->second;
            }
        }
    } catch (const commands::UserError& e) {
        failure = e;
    } catch (const storage::SqliteError& e) {
        failure = commands::UserError(e.what());
    }
    return failure;
}

// The own snapshot as a full pass leaves it: its entries and the additions, in syncId order (of equal ones, in
// that order), written with its record. The file is left alone when it already holds these bytes, so that a live
// pass every 2 seconds with nothing new renames and syncs nothing; when nothing `changed` since it was read and its
// entries stand in that order already, it holds them as far as any reader can tell, and is not even compared. The
// entries are ordered by pointer, so that none is moved or copied.
void write_own_snapshot_if_changed(const std::filesystem::path& database, const Snapshot& own,
                                   const std::vector<std::uint64_t>& fingerprints,
                                   const std::vector<SnapshotEntry>& additions, bool changed,
                                   const CustomFieldDefinitions& definitions, const std::vector<RecordedPeer>& peers) {
    const auto by_sync_id = [](const SnapshotEntry& a, const SnapshotEntry& b) { return a.sync_id < b.sync_id; };
    if (!changed && additions.empty() && std::is_sorted(own.entries.begin(), own.entries.end(), by_sync_id)) return;
    std::vector<const SnapshotEntry*> ordered;
    ordered.reserve(own.entries.size() + additions.size());
    for (const auto& entry : own.entries)
        ordered.push_back(&entry);
    for (const auto& entry : additions)
        ordered.push_back(&entry);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const SnapshotEntry* a, const SnapshotEntry* b) { return by_sync_id(*a, *b); });
    if (own_snapshot_holds(own, ordered)) return;
    std::vector<std::uint64_t> ordered_fingerprints;
    ordered_fingerprints.reserve(ordered.size());
    const SnapshotEntry* const first_own = own.entries.data();
    for (const SnapshotEntry* entry : ordered) {
        const bool is_own = entry >= first_own && entry < first_own + own.entries.size();
        ordered_fingerprints.push_back(is_own ? fingerprints[static_cast<std::size_t>(entry - first_own)] : 0);
    }
    write_recorded_own_snapshot(database, own, ordered, ordered_fingerprints, definitions, peers);
}

// Records the time of the full pass, keeping whatever mode the user chose meanwhile.
void record_last_sync(std::int64_t now) {
    std::lock_guard guard(preferences_lock());
    Preferences preferences = read_contact_sync_preferences();
    preferences.last_sync_at = now;
    write_contact_sync_preferences(settings_file_path(), preferences);
}

// The own snapshot's entries brought up to date with the contacts table, and by entry the fingerprint of the
// contact it is in step with.
struct Published {
    std::uint64_t count = 0;
    std::vector<std::uint64_t> fingerprints;
};

// Brings the own snapshot's entries up to date with the contacts table, read a batch of rows at a time.
Published publish_local_contacts(LocalContactStream& contacts, Snapshot& own, const PeerEntries& peers) {
    OwnSnapshotBuilder builder(own, peers, contacts.definitions(), unix_millis_now(), contacts.expected_count());
    contacts.for_each([&](LocalContact& local) { builder.take(std::move(local)); });
    Published published;
    published.count = builder.finish();
    published.fingerprints = builder.fingerprints();
    return published;
}

std::vector<const SnapshotEntry*> in_order(const Snapshot& own) {
    std::vector<const SnapshotEntry*> entries;
    entries.reserve(own.entries.size());
    for (const auto& entry : own.entries)
        entries.push_back(&entry);
    return entries;
}

// A pass that only publishes, over the own snapshot as its record tells it; false when the record does not
// describe the file as it is now.
bool publish_only_over_record(const std::filesystem::path& database, PublishRecord record, LocalContactStream& contacts,
                              PeersBeingRead& peers_being_read, const std::optional<std::string>& inputs,
                              ContactSyncRunResult& result) {
    std::optional<std::uint64_t> published;
    try {
        published = publish_over_record(database, std::move(record), contacts, peers_being_read, unix_millis_now(),
                                        [&] { return peers_being_read.validated(); });
    } catch (...) {
        peers_being_read.get(); // a peer's fault comes first, as in a whole pass
        throw;
    }
    if (!published) return false;
    result.published.value = *published;
    // A pass that changed nothing may stand for the next ones until an input changes.
    if (*published == 0) quiet_pass_inputs() = inputs;
    result.completed_at = unix_millis_now();
    return true;
}

ContactSyncRunResult run_locked(const std::filesystem::path& database, bool automatic) {
    ContactSyncRunResult result;
    // Taken before anything is read, so a change made while this pass runs shows in the next summary.
    const std::optional<std::string> inputs = automatic ? pass_inputs_summary(database) : std::nullopt;
    if (inputs && quiet_pass_inputs() == inputs) {
        result.completed_at = unix_millis_now();
        return result;
    }
    quiet_pass_inputs().reset();
    const Preferences preferences = read_contact_sync_preferences();
    const std::vector<std::string> peer_keys = enabled_peer_keys();
    if (peer_keys.empty()) {
        result.completed_at = unix_millis_now();
        return result;
    }
    const bool own_file_existed = is_plain_file(snapshot_file_path(kOwnAppKey));
    const bool publishing_only = automatic && preferences.mode == ContactSyncMode::manual;
    std::optional<PublishRecord> record = publishing_only ? current_publish_record(database) : std::nullopt;
    // The peers and the contacts are read on threads of their own while the own snapshot is read here.
    PeersBeingRead peers_being_read(peer_keys, record ? record->peers : std::vector<RecordedPeer>{});
    auto contacts = std::make_unique<LocalContactStream>(database, record ? in_step_rows(*record) : InStepRows{});
    if (record && publish_only_over_record(database, std::move(*record), *contacts, peers_being_read, inputs, result))
        return result;
    Snapshot own = read_snapshot(kOwnAppKey);
    Published published;
    try {
        published = publish_local_contacts(*contacts, own, peers_being_read);
    } catch (...) {
        peers_being_read.get(); // a peer's fault comes first, as it did when the peers were read before publishing
        throw;
    }
    result.published.value = published.count;
    const CustomFieldDefinitions definitions = contacts->definitions();
    contacts.reset();
    std::vector<RecordedPeer> peer_files = peers_being_read.validated();
    PeerSnapshots peers = std::move(peers_being_read.get());
    const bool wrote_own = result.published.value > 0 || !own_file_existed;
    if (wrote_own)
        write_recorded_own_snapshot(database, own, in_order(own), published.fingerprints, definitions, peer_files);
    if (publishing_only) {
        if (!wrote_own) {
            // No record could be used: one is made, so that the next passes need not read the file whole.
            record_own_snapshot_if_it_holds(database, own, in_order(own), published.fingerprints, definitions,
                                            peer_files);
            // A pass that changed nothing may stand for the next ones until an input changes.
            quiet_pass_inputs() = inputs;
        }
        result.completed_at = unix_millis_now();
        return result;
    }

    read_peers_again(peer_keys, peers);
    peer_files = recorded_peers(peer_keys, peers.identities);
    const std::int64_t now = unix_millis_now();
    const PackedPeers peer_entries(peers.snapshots);
    auto merged = merge_winners(own.entries, peer_entries, now);
    std::vector<SnapshotEntry> additions;
    const auto failure = apply_winners(database, own, published.fingerprints, additions, merged, peer_entries, result);
    merged = {}; // it views the peers' texts
    peers = {};
    const bool changed = wrote_own || result.applied.value + result.archived.value + result.deleted.value > 0;
    if (failure) {
        // What was applied is recorded before the pass ends with the failure; the time of a full pass is not.
        try {
            write_own_snapshot_if_changed(database, own, published.fingerprints, additions, changed, definitions,
                                          peer_files);
        } catch (const commands::UserError&) {
            // The apply failure is the one to answer; the next pass publishes the applied contacts anew.
        }
        throw *failure;
    }
    write_own_snapshot_if_changed(database, own, published.fingerprints, additions, changed, definitions, peer_files);
    record_last_sync(now);
    result.completed_at = now;
    return result;
}

// A failed pass is not remembered: the next one reads every file again, whatever the publish record says of them.
void forget_failed_pass(const std::filesystem::path& database) noexcept {
    remove_publish_record(publish_record_path(database));
}

} // namespace

std::unordered_map<std::string_view, const SnapshotEntry*> merge_snapshot_entries(const std::vector<SnapshotEntry>& own,
                                                                                  const std::vector<Snapshot>& peers,
                                                                                  std::int64_t pass_time) {
    std::unordered_map<std::string_view, const SnapshotEntry*> merged;
    for (const auto& [sync_id, winner] : merge_winners(own, SnapshotPeers(peers), pass_time))
        merged.emplace(sync_id, winner.own ? winner.own : &peers[winner.snapshot].entries[winner.index]);
    return merged;
}

records::ContactSyncRunResult run_contact_sync(const std::filesystem::path& database, bool automatic) {
    // A plain lock, released on every way out: no failure can leave contact sync stopped until a restart.
    std::lock_guard guard(contacts::contact_sync_lock());
    try {
        return run_locked(database, automatic);
    } catch (const commands::UserError&) {
        forget_failed_pass(database);
        throw;
    } catch (const std::exception& e) {
        forget_failed_pass(database);
        throw commands::UserError(std::string("Contact Sync stopped unexpectedly: ") + e.what());
    }
}

void install_contact_sync_pass() {
    contacts::set_contact_sync_pass(
        [](const std::filesystem::path& database) { return run_contact_sync(database, true); });
}

void close_contact_sync_connection() {
    close_change_watch();
}

} // namespace quill::contactsync
