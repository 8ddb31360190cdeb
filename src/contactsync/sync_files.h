// Reading and writing one contact-sync file while sibling products read and replace the same files at any time,
// with no locks between processes: a writer renames a complete, synced temporary file into place, and readers and
// writers retry for a few milliseconds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "contactsync/file_identity.h"
#include "contactsync/sync_file_system.h"

namespace quill::contactsync {

// Files larger than this are refused unread.
inline constexpr std::uint64_t kMaxSyncFileBytes = std::uint64_t(1) << 30;

// Up to four attempts 5 ms apart, each reading the whole file and handing its bytes to `parse` (which throws a
// std::runtime_error describing a fault). Answers true once a read parses, false when the last attempt found no
// file. Throws commands::UserError with the last attempt's failure: "Contact Sync data is invalid: " and the
// fault for content, the operating system's text for a failed read.
bool read_sync_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& parse,
                    SyncFileSystem& fs = system_file_system());

// Fills up to `size` bytes of `buffer` with the next part of a file; answers 0 at its end.
using ReadPiece = std::function<std::size_t(char* buffer, std::size_t size)>;

// The same as read_sync_file, `parse` reading the file in pieces through the reader it is handed, so that a large
// file is never held whole; it is told the file's size when it was opened.
bool read_sync_file_in_pieces(const std::filesystem::path& path,
                              const std::function<void(const ReadPiece&, std::uint64_t size)>& parse,
                              SyncFileSystem& fs = system_file_system());

// The record read from `path` by `parse`, or none when there is no file.
template <class R>
std::optional<R> read_sync_record(const std::filesystem::path& path, R (*parse)(std::string_view),
                                  SyncFileSystem& fs = system_file_system()) {
    std::optional<R> record;
    if (!read_sync_file(
            path, [&](std::string_view bytes) { record = parse(bytes); }, fs))
        return std::nullopt;
    return record;
}

// Replaces the file at `path` with `text`, making its missing folders. On any failure the target keeps its
// previous text, no temporary file is left, and commands::UserError carries the failed step's bare text.
void write_sync_file(const std::filesystem::path& path, std::string_view text,
                     SyncFileSystem& fs = system_file_system());

// A text laid out piece by piece: each piece goes to the sink it is handed, in order.
using TextSink = std::function<void(std::string_view piece)>;
using TextPieces = std::function<void(const TextSink& sink)>;

// The same for a text laid out in pieces, so that a large file is never held whole. `written`, when given, is set
// to the identity of the file put in place.
void write_sync_file(const std::filesystem::path& path, const TextPieces& text,
                     SyncFileSystem& fs = system_file_system(), FileIdentity* written = nullptr);

// Whether the regular file at `path` (no link followed) holds exactly `text`; false when it cannot be read.
bool sync_file_holds(const std::filesystem::path& path, const TextPieces& text);

} // namespace quill::contactsync
