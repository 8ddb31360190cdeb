#include "contactsync/snapshot_files.h"

#include "commands/errors.h"
#include "contactsync/packed_entries.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

Snapshot read_snapshot(std::string_view app_key, SyncFileSystem& fs) {
    std::optional<Snapshot> snapshot;
    if (!read_sync_file_in_pieces(
            snapshot_file_path(app_key), [&](const ReadPiece& read) { snapshot = parse_snapshot(read); }, fs))
        snapshot.reset();
    if (!snapshot) {
        Snapshot empty;
        empty.app_id = std::string(app_key);
        return empty;
    }
    const std::string key(app_key);
    if (snapshot->version != 1)
        throw commands::UserError("Contact Sync snapshot for " + key + " uses an unsupported version.");
    if (snapshot->app_id != app_key)
        throw commands::UserError("Contact Sync snapshot for " + key + " has an invalid application identity.");
    return std::move(*snapshot);
}

PackedSnapshot read_packed_snapshot(std::string_view app_key, SyncFileSystem& fs) {
    std::optional<PackedSnapshot> snapshot;
    if (!read_sync_file_in_pieces(
            snapshot_file_path(app_key), [&](const ReadPiece& read) { snapshot = parse_packed_snapshot(read); }, fs))
        snapshot.reset();
    if (!snapshot) {
        PackedSnapshot empty;
        empty.app_id = std::string(app_key);
        return empty;
    }
    const std::string key(app_key);
    if (snapshot->version != 1)
        throw commands::UserError("Contact Sync snapshot for " + key + " uses an unsupported version.");
    if (snapshot->app_id != app_key)
        throw commands::UserError("Contact Sync snapshot for " + key + " has an invalid application identity.");
    return std::move(*snapshot);
}

void write_own_snapshot(const Snapshot& snapshot, SyncFileSystem& fs) {
    write_sync_file(
        snapshot_file_path(kOwnAppKey), [&](const TextSink& sink) { write_snapshot_text(snapshot, sink); }, fs);
}

bool own_snapshot_holds(const Snapshot& snapshot) {
    return sync_file_holds(snapshot_file_path(kOwnAppKey),
                           [&](const TextSink& sink) { write_snapshot_text(snapshot, sink); });
}

} // namespace quill::contactsync
