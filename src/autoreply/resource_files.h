// The files of the managed storage folder: taking a copy of a chosen file, and reading or removing a copy only
// where it lies inside its owner's folder, never through a link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quill::autoreply {

// "auto-reply" beside the database file; the folder is not created here.
std::filesystem::path auto_reply_storage_path(const std::filesystem::path& database);

// "<owner type>-<owner id>" inside the storage folder.
std::filesystem::path owner_folder_path(const std::filesystem::path& database, std::string_view owner_type,
                                        std::int64_t owner_id);

// The bytes of a chosen file read through one descriptor: at most `limit` + 1, so that a file larger than the
// limit shows as `size` > limit without being read whole. Never waits on a FIFO or a device.
struct ChosenFile {
    std::string bytes;
    bool regular = false; // false: missing, a folder, a FIFO or another non-file; `bytes` is then empty
};
// Throws commands::UserError "Unable to inspect the selected file: ..." when the file is there but unreadable.
ChosenFile read_chosen_file(const std::filesystem::path& path, std::size_t limit);
// The same read; a file that is there but unreadable throws std::system_error with the cause.
ChosenFile read_file_prefix(const std::filesystem::path& path, std::size_t limit);

// Writes `bytes` as a new 0600 file in `folder` named "<micros>-<name>", or "<micros>-<n>-<name>" from n = 2 on
// when that name is taken; a name too long for the file system is shortened, its extension kept. Answers the
// full path. Throws std::system_error.
std::filesystem::path write_new_copy(const std::filesystem::path& folder, std::int64_t micros, std::string_view name,
                                     std::string_view bytes);

// The copy's bytes, or none when the stored path is not a regular file directly inside `owner_folder` reached
// without a link.
std::optional<std::string> read_managed_copy(const std::filesystem::path& owner_folder, std::string_view stored_path);

// Whether the stored path is a regular file under the same condition, without reading it.
bool managed_copy_exists(const std::filesystem::path& owner_folder, std::string_view stored_path);

// Removes the copy under the same condition; anything else is left alone. Never fails.
void remove_managed_copy(const std::filesystem::path& owner_folder, std::string_view stored_path) noexcept;

} // namespace quill::autoreply
