// Where the program keeps its database and managed folders.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>

namespace quill::app {

inline constexpr std::string_view kAppIdentifier = "com.quillstone.desktop";

// Reads one environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// $XDG_DATA_HOME/com.quillstone.desktop, or ~/.local/share/com.quillstone.desktop when XDG_DATA_HOME is unset
// or not absolute. Throws std::runtime_error "Unable to locate the Quillstone data folder: ..." when neither it
// nor a home folder is known.
std::filesystem::path resolve_data_folder(const EnvLookup& env);

// Creates the data folder (and its parents) with mode 0700, or narrows an existing one that other users could
// enter, saying so on `notes`. Throws std::runtime_error with an "Unable to ..." sentence.
void make_private_folder(const std::filesystem::path& folder, std::ostream& notes);

// Takes the group's and others' rights off files of the folder that an older run left open: the database, its
// -wal and -shm files, the port file. Files that do not exist are skipped.
void narrow_private_files(const std::filesystem::path& folder, std::initializer_list<std::string_view> names);

} // namespace quill::app
