// The UI server's port, kept from one start to the next. The page keeps its layout and colours in browser
// storage, which belongs to one origin (host and port): serving every start on the same port lets the first frame
// already show the user's choice.
#pragma once

#include <filesystem>
#include <optional>

namespace quill::app {

inline constexpr const char* kUiPortFile = "ui-port";

// The port remembered in the data folder; none when there is no file or it holds no port above 1023.
std::optional<int> read_remembered_port(const std::filesystem::path& data_folder);

// Writes the port for the next start (a new file renamed over the old one). A failure only costs the next start
// its preference, so it is not reported.
void remember_port(const std::filesystem::path& data_folder, int port);

} // namespace quill::app
