/*
 * Maps a product's key to its snapshot file and joins that file to the JSON parsers and the text
 * writer. Both readers share one template that parses first and then checks version and identity.
 * Writing and comparing lay out their text through the same writer, so a comparison tests the text
 * a write would produce.
 */
#include "contactsync/snapshot_files.h"

#include "commands/errors.h"
#include "contactsync/packed_entries.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

namespace {

// A peer's or our own snapshot file, read in pieces by `parse`: a missing file reads as an empty snapshot of the
// app; another version or another app's identity is refused.
template <typename Result, typename Parse>
Result read_checked_snapshot(std::string_view app_key, SyncFileSystem& fs, Parse parse) {
    std::optional<Result> snapshot;
    // A false answer discards anything the callback stored, which leads to the empty snapshot
    // below.
    if (!read_sync_file_in_pieces(
            snapshot_file_path(app_key),
            [&](const ReadPiece& read, std::uint64_t size) { snapshot = parse(read, size); }, fs))
        snapshot.reset();
    if (!snapshot) {
        Result empty;
        empty.app_id = std::string(app_key);
        return empty;
    }
    const std::string key(app_key);
    // The parsers accept 0 to 255, so a well-formed file of version 2 gets this far and is refused
    // here.
    if (snapshot->version != 1)
        throw commands::UserError("Contact Sync snapshot for " + key + " uses an unsupported version.");
    if (snapshot->app_id != app_key)
        throw commands::UserError("Contact Sync snapshot for " + key + " has an invalid application identity.");
    // Without the move, returning the optional's content would copy every entry.
    return std::move(*snapshot);
}

} // namespace

// The size lets the parser foretell room for the entries.
Snapshot read_snapshot(std::string_view app_key, SyncFileSystem& fs) {
    return read_checked_snapshot<Snapshot>(
        app_key, fs, [](const ReadPiece& read, std::uint64_t size) { return parse_snapshot(read, size); });
}

PackedSnapshot read_packed_snapshot(std::string_view app_key, SyncFileSystem& fs) {
    return read_checked_snapshot<PackedSnapshot>(
        app_key, fs, [](const ReadPiece& read, std::uint64_t) { return parse_packed_snapshot(read); });
}

void write_own_snapshot(const Snapshot& snapshot, SyncFileSystem& fs) {
    write_sync_file(
        snapshot_file_path(kOwnAppKey), [&](const TextSink& sink) { write_snapshot_text(snapshot, sink); }, fs);
}

bool own_snapshot_holds(const Snapshot& snapshot) {
    return sync_file_holds(snapshot_file_path(kOwnAppKey),
                           [&](const TextSink& sink) { write_snapshot_text(snapshot, sink); });
}

// The entries inside `header` are ignored; the pointers are dereferenced during layout, so none
// may be null.
void write_own_snapshot(const Snapshot& header, std::span<const SnapshotEntry* const> entries) {
    write_sync_file(snapshot_file_path(kOwnAppKey),
                    [&](const TextSink& sink) { write_snapshot_text(header, entries, sink); });
}

// Order counts: the same entries arranged differently make another text.
bool own_snapshot_holds(const Snapshot& header, std::span<const SnapshotEntry* const> entries) {
    return sync_file_holds(snapshot_file_path(kOwnAppKey),
                           [&](const TextSink& sink) { write_snapshot_text(header, entries, sink); });
}

} // namespace quill::contactsync
