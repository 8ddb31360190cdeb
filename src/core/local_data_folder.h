// Where per-user data lives on this machine: ours, and the folders sibling products share with us.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace quill::core {

// Reads one environment variable; null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// $XDG_DATA_HOME, or ~/.local/share when XDG_DATA_HOME is unset or not absolute (the base-directory rules ignore
// a relative one). The home folder comes from HOME, else the user database. Empty when neither is known.
std::optional<std::filesystem::path> xdg_data_home(const EnvLookup& env);

// The folder sibling products agree on for data they share: $LOCALAPPDATA when it is set and absolute (a product
// that carries its Windows layout over sets it), else xdg_data_home. Empty when neither is known.
std::optional<std::filesystem::path> local_data_folder(const EnvLookup& env);

} // namespace quill::core
