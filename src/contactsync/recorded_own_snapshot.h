// The own snapshot file written together with its publish record, and publishing over the file a record describes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "contactsync/local_contact_stream.h"
#include "contactsync/publish_record.h"
#include "contactsync/publishing.h"

namespace quill::contactsync {

// Writes the own snapshot with the version and "appId" of `header` and these entries in this order, then its
// record beside `database`: `fingerprints[i]` is that of the contact `entries[i]` is in step with, 0 where none is
// known, and `peers` the peers' files the pass found valid. Throws commands::UserError as write_own_snapshot does.
void write_recorded_own_snapshot(const std::filesystem::path& database, const Snapshot& header,
                                 std::span<const SnapshotEntry* const> entries,
                                 std::span<const std::uint64_t> fingerprints, const CustomFieldDefinitions& definitions,
                                 const std::vector<RecordedPeer>& peers);

// The same for a pass that had nothing to write and no record it could use: the file is left alone, and recorded
// only when it holds exactly the text these entries make.
void record_own_snapshot_if_it_holds(const std::filesystem::path& database, const Snapshot& header,
                                     std::span<const SnapshotEntry* const> entries,
                                     std::span<const std::uint64_t> fingerprints,
                                     const CustomFieldDefinitions& definitions, const std::vector<RecordedPeer>& peers);

// The record beside `database` when it describes the own snapshot file as it is now; none otherwise.
std::optional<PublishRecord> current_publish_record(const std::filesystem::path& database);

// By row id, the fingerprint of the row each entry of `record` is in step with (the first entry of a local id).
InStepRows in_step_rows(const PublishRecord& record);

// Publishing as OwnSnapshotBuilder does it, over the own snapshot file that `record` (from current_publish_record)
// describes: an entry is read from the file only when its contact is not the one it was last in step with, and the
// file (with its record) is written anew, the unchanged entries' texts copied, when an entry changed. Before
// anything is written, `validated_peers` answers the peers' files found valid, or throws a peer's fault. Answers
// how many entries were created or changed; none, having taken no contact, when the custom-field definitions are
// not those of the record (then the pass reads the file whole). Throws std::runtime_error, the record removed,
// when the file turns out not to be the one the record describes.
std::optional<std::uint64_t> publish_over_record(const std::filesystem::path& database, PublishRecord record,
                                                 LocalContactStream& contacts, const PeerEntries& peers,
                                                 std::int64_t now,
                                                 const std::function<std::vector<RecordedPeer>()>& validated_peers);

} // namespace quill::contactsync
