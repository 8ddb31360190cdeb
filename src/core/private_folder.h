// Folders only this user may enter: the data folder, the instance folder and the folders peers share with us.
#pragma once

#include <filesystem>
#include <ostream>

namespace quill::core {

// Creates the folder (and its parents) with mode 0700, or narrows an existing one that other users could enter,
// saying so on `notes`. A link to a folder elsewhere is followed: where the user points it is their choice, the
// folder it names is what must be private. Throws std::runtime_error with an "Unable to ..." sentence.
void make_private_folder(const std::filesystem::path& folder, std::ostream& notes);

// Creates the folder with mode 0700, or checks an existing one: a real folder (no link) owned by this user, left
// with mode 0700. Throws std::runtime_error with an "Unable to ..." sentence.
void ensure_private_folder(const std::filesystem::path& folder);

} // namespace quill::core
