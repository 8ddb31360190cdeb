// What a pass knew of the own snapshot file it left: where each entry's text lies in it, a fingerprint of the
// contacts-table row each entry was last brought in step with, and which peers' files it found valid. While the file
// is unchanged since, the next publishing pass can tell an unchanged contact from its row's fingerprint alone, and
// write the file anew by copying the texts of the entries it did not change, instead of reading and laying out every
// entry. The record is private to the program's data folder, and only ever a shortcut: one that is missing, broken or
// stale is not used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "contactsync/file_identity.h"
#include "contactsync/publishing.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

struct RecordedEntry {
    std::string local_id;
    SnapshotEntryState state = SnapshotEntryState::active;
    // Of the row the entry is in step with; 0 when no row is known to be.
    std::uint64_t fingerprint = 0;
    TextSpan text;
};

// A peer's snapshot file as it was when a pass read it whole and found it valid.
struct RecordedPeer {
    std::string key;
    FileIdentity file;

    bool operator==(const RecordedPeer&) const = default;
};

struct PublishRecord {
    FileIdentity file; // of the own snapshot file as the pass left it
    std::uint64_t definitions = 0;
    std::uint8_t version = 1;
    std::vector<RecordedPeer> peers;
    std::vector<RecordedEntry> entries; // in file order
};

// Beside the database.
std::filesystem::path publish_record_path(const std::filesystem::path& database);

// None when there is no record or it cannot be read whole.
std::optional<PublishRecord> read_publish_record(const std::filesystem::path& path);

// Replaces the record; on any failure the record is removed, so that none describes a file it does not match.
void write_publish_record(const std::filesystem::path& path, const PublishRecord& record) noexcept;
void remove_publish_record(const std::filesystem::path& path) noexcept;

// Of the custom-field definitions, which decide what publishing makes of a row and what storing a peer's entry
// made of it.
std::uint64_t definitions_fingerprint(const CustomFieldDefinitions& definitions);

} // namespace quill::contactsync
