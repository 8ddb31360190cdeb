#include "contactsync/snapshot_files.h"

#include "commands/errors.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

Snapshot read_snapshot(std::string_view app_key, SyncFileSystem& fs) {
    auto snapshot = read_sync_record<Snapshot>(snapshot_file_path(app_key), &parse_snapshot, fs);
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

void write_own_snapshot(const Snapshot& snapshot, SyncFileSystem& fs) {
    write_sync_file(snapshot_file_path(kOwnAppKey), snapshot_text(snapshot), fs);
}

} // namespace quill::contactsync
