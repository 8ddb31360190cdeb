// Where the shared contact-sync folder is, and the privacy of the folders on its path: any local user who could
// write there could plant snapshots and connections that would be applied to this user's contacts.
#pragma once

#include <filesystem>
#include <string_view>

namespace quill::contactsync {

// This program's own key among the sibling products.
inline constexpr std::string_view kOwnAppKey = "quillstone";

// <local data folder>/Harnwick/ContactSync/v1, computed afresh on every call from the environment.
std::filesystem::path contact_sync_root();

// <root>/snapshots/<key>.json
std::filesystem::path snapshot_file_path(std::string_view app_key);

// Checks each existing folder from the shared folder's top ("Harnwick") down to `folder` (just `folder` when it
// lies elsewhere): a real folder, owned by this user, writable by nobody else. With `create`, missing folders are
// made with mode 0700. Answers false when a folder is missing and was not created. Throws commands::UserError
// "The Contact Sync folder is not private: <path>", or the operating system's text when a folder cannot be made.
bool prepare_sync_folder(const std::filesystem::path& folder, bool create);

} // namespace quill::contactsync
