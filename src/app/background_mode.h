// The stored choices the window follows: what closing it does, and its colours.
#pragma once

#include <filesystem>
#include <optional>

namespace quill::app {

// The `background_mode` flag of the settings row (non-zero is on); none when the database cannot be opened or
// the row cannot be read or the flag is not an integer.
std::optional<bool> read_background_mode(const std::filesystem::path& database_path);

// Whether the stored `appearance` is "dark"; light when it cannot be read, as the page itself starts.
bool read_dark_appearance(const std::filesystem::path& database_path);

} // namespace quill::app
