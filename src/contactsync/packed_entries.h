// The peers' snapshot entries as a pass holds them: each entry's fields one after another in large shared blocks,
// decoded whole only for the entries that are compared or applied. A pass looks at most peer entries only for their
// identity, time, address and phone, and a peer's snapshot can hold a million of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contactsync/snapshot.h"
#include "contactsync/sync_file_system.h"
#include "contactsync/sync_files.h"

namespace quill::contactsync {

// What a pass needs of most entries, pointing into the entry's block.
struct EntryKeys {
    std::string_view sync_id;
    std::string_view source_app;
    std::string_view email;
    std::string_view phone;
    std::int64_t updated_at = 0;
};

class PackedEntries {
  public:
    void add(const SnapshotEntry& entry);
    std::size_t size() const { return places_.size(); }
    EntryKeys keys(std::size_t index) const;
    SnapshotEntry entry(std::size_t index) const;

  private:
    struct Place {
        std::uint32_t block;
        std::uint32_t offset;
    };
    std::vector<std::string> blocks_;
    std::vector<Place> places_;
};

struct PackedSnapshot {
    std::uint8_t version = 1;
    std::string app_id;
    PackedEntries entries;
};

// parse_snapshot with the entries packed as they are read, so that only one is ever held as a record.
PackedSnapshot parse_packed_snapshot(const ReadPiece& read);

// read_snapshot, packed: the same outcomes and sentences.
PackedSnapshot read_packed_snapshot(std::string_view app_key, SyncFileSystem& fs = system_file_system());

// The entries of the peers' snapshots, the snapshots in peer order and each one's entries in file order.
class PeerEntries {
  public:
    virtual ~PeerEntries() = default;
    virtual std::size_t snapshot_count() const = 0;
    virtual std::size_t entry_count(std::size_t snapshot) const = 0;
    virtual EntryKeys keys(std::size_t snapshot, std::size_t index) const = 0;
    // A copy of the whole entry.
    virtual SnapshotEntry entry(std::size_t snapshot, std::size_t index) const = 0;
};

class SnapshotPeers : public PeerEntries {
  public:
    explicit SnapshotPeers(const std::vector<Snapshot>& peers) : peers_(peers) {}
    std::size_t snapshot_count() const override { return peers_.size(); }
    std::size_t entry_count(std::size_t snapshot) const override { return peers_[snapshot].entries.size(); }
    EntryKeys keys(std::size_t snapshot, std::size_t index) const override;
    SnapshotEntry entry(std::size_t snapshot, std::size_t index) const override {
        return peers_[snapshot].entries[index];
    }

  private:
    const std::vector<Snapshot>& peers_;
};

class PackedPeers : public PeerEntries {
  public:
    explicit PackedPeers(const std::vector<PackedSnapshot>& peers) : peers_(peers) {}
    std::size_t snapshot_count() const override { return peers_.size(); }
    std::size_t entry_count(std::size_t snapshot) const override { return peers_[snapshot].entries.size(); }
    EntryKeys keys(std::size_t snapshot, std::size_t index) const override {
        return peers_[snapshot].entries.keys(index);
    }
    SnapshotEntry entry(std::size_t snapshot, std::size_t index) const override {
        return peers_[snapshot].entries.entry(index);
    }

  private:
    const std::vector<PackedSnapshot>& peers_;
};

} // namespace quill::contactsync
