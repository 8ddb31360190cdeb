// Where export files go: the path the user chose, or a fresh file in the "exports" folder beside the database.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.h"

namespace quill::core {

// Where an export goes. `reserved` says the path is a default name held by an empty file made for it, which a
// failed export removes again (core::PendingFile does, given the flag).
struct ExportDestination {
    std::filesystem::path path;
    bool reserved = false;
};

// Settles the destination of an export file. A chosen path keeps its text and gains "." + extension when its
// file name has none; its folder must exist. Without a chosen path (absent or blank) the file goes into the
// "exports" folder beside the database under default_file_name; that name is reserved by creating the file
// empty and exclusively, and a name already taken gets a counter ("name-2.csv"), so no earlier export is
// overwritten. Throws commands::UserError with the sentence to show.
ExportDestination resolve_export_path(const AppState& state, const std::optional<std::string>& output_path,
                                      std::string default_file_name, std::string_view extension);

// The "exports" folder beside the database, created with any missing parent when it is not there yet. Throws
// commands::UserError.
std::filesystem::path prepare_export_folder(const AppState& state);

// What the page's own save dialog offers: file_name (a bare name) in the "exports" folder, made on demand, with a
// counter before its extension when that name is taken, so that accepting the offer replaces no earlier file; a
// name that names no file of its own ("", ".", "..", one with a "/" or a NUL) gives "export". The name is not
// reserved: a cancelled dialog leaves nothing behind. Throws commands::UserError when the folder cannot be made.
std::string suggest_export_path(const AppState& state, const std::string& file_name);

// The time stamp of default export names: UTC, "%Y%m%d-%H%M%S".
std::string export_time_stamp(std::chrono::system_clock::time_point when);

// A campaign name made safe for a file name: every character other than an ASCII letter, digit or "_" becomes
// "-", then "-" is removed from both ends.
std::string sanitize_export_name(std::string_view name);

} // namespace quill::core
