// Where the program keeps its database and managed folders.
#pragma once

#include "core/local_data_folder.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quill::app {

inline constexpr std::string_view kAppIdentifier = "com.quillstone.desktop";

using core::EnvLookup;

// $XDG_DATA_HOME/com.quillstone.desktop, or ~/.local/share/com.quillstone.desktop when XDG_DATA_HOME is unset
// or not absolute. Throws std::runtime_error "Unable to locate the Quillstone data folder: ..." when neither it
// nor a home folder is known.
std::filesystem::path resolve_data_folder(const EnvLookup& env);

// The lock file of the data folder, which is created (private, as the set-up makes it) when it is missing;
// nothing when the folder cannot be located or made, which the set-up then reports in its own words.
std::optional<std::filesystem::path> data_folder_lock_path(const EnvLookup& env);

// Takes the group's and others' rights off files of the folder that an older run left open: the database, its
// -wal and -shm files, the port file. Files that do not exist are skipped.
void narrow_private_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

} // namespace quill::app
