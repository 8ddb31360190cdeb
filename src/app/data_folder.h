// Where the program keeps its database and managed folders.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace quill::app {

inline constexpr std::string_view kAppIdentifier = "com.quillstone.desktop";

// Reads one environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// $XDG_DATA_HOME/com.quillstone.desktop, or ~/.local/share/com.quillstone.desktop when XDG_DATA_HOME is unset
// or not absolute. Throws std::runtime_error "Unable to locate the Quillstone data folder: ..." when neither it
// nor a home folder is known.
std::filesystem::path resolve_data_folder(const EnvLookup& env);

}  // namespace quill::app
