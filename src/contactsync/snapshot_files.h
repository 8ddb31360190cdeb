// The snapshot files of the shared folder as the pass reads and writes them.
#pragma once

#include <span>
#include <string_view>

#include "contactsync/snapshot.h"
#include "contactsync/sync_file_system.h"

namespace quill::contactsync {

// The snapshot of `app_key`; an empty version-1 snapshot when it has no file. Throws commands::UserError with the
// read failure, or with the sentence for another version or for a file of another product.
Snapshot read_snapshot(std::string_view app_key, SyncFileSystem& fs = system_file_system());

// Writes `snapshot` as this program's own snapshot file, whatever its "appId". Throws commands::UserError.
void write_own_snapshot(const Snapshot& snapshot, SyncFileSystem& fs = system_file_system());

// Whether the own snapshot file already holds exactly the text of `snapshot`.
bool own_snapshot_holds(const Snapshot& snapshot);

// The same two with the version and "appId" of `header` and these entries in this order, so that a pass can
// write its entries sorted without moving them.
void write_own_snapshot(const Snapshot& header, std::span<const SnapshotEntry* const> entries);
bool own_snapshot_holds(const Snapshot& header, std::span<const SnapshotEntry* const> entries);

} // namespace quill::contactsync
