/*
 * Builds the paths of the shared folder and checks, or creates, the folders leading to a target. A
 * target is first turned into a chain of folders, outermost first, and that chain is then walked
 * one step at a time. The order matters: a parent is known to be private before anything beneath
 * it is examined or made.
 */
#include "contactsync/sync_folder.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "commands/errors.h"
#include "contactsync/sync_file_system.h"
#include "core/local_data_folder.h"
#include "core/private_folder.h"

namespace quill::contactsync {

namespace {

std::filesystem::path local_data() {
    const auto folder = core::local_data_folder([](const char* name) -> const char* { return std::getenv(name); });
    if (!folder) throw commands::UserError("Unable to locate the Contact Sync folder.");
    return *folder;
}

// The folders whose privacy guards `folder`, outermost first.
std::vector<std::filesystem::path> guarded_chain(const std::filesystem::path& folder) {
    // Both paths are normalized as text only, so ".." parts are folded away before the comparison
    // but symbolic links are not resolved here.
    const auto top = (local_data() / "Harnwick").lexically_normal();
    const auto target = folder.lexically_normal();
    const auto relative = target.lexically_relative(top);
    // For Harnwick/ContactSync/v1 the relative path is ContactSync/v1, and the chain becomes
    // Harnwick, Harnwick/ContactSync, Harnwick/ContactSync/v1. A folder outside gives a path
    // starting with "..", and one with no relative path gives an empty one; both are checked
    // alone.
    if (relative.empty() || *relative.begin() == "..") return {target};
    std::vector<std::filesystem::path> chain{top};
    for (const auto& part : relative)
        if (part != ".") chain.push_back(chain.back() / part);
    return chain;
}

[[noreturn]] void refuse(const std::filesystem::path& folder) {
    throw commands::UserError("The Contact Sync folder is not private: " + folder.string());
}

} // namespace

std::filesystem::path contact_sync_root() {
    return local_data() / "Harnwick/ContactSync/v1";
}

std::filesystem::path snapshot_file_path(std::string_view app_key) {
    return contact_sync_root() / "snapshots" / (std::string(app_key) + ".json");
}

bool prepare_sync_folder(const std::filesystem::path& folder, bool create) {
    const auto chain = guarded_chain(folder);
    if (create) {
        // Above the guarded chain the folders are the user's own data folders; they are made as usual.
        std::error_code ec;
        std::filesystem::create_directories(chain.front().parent_path(), ec);
        if (ec) throw commands::UserError(ec.message());
    }
    for (const auto& step : chain) {
        switch (core::folder_privacy(step)) {
        case core::FolderPrivacy::private_folder:
            continue;
        case core::FolderPrivacy::not_private:
            refuse(step);
        case core::FolderPrivacy::missing:
            // The first missing folder ends the check, since nothing can exist below it.
            if (!create) return false;
            // mkdir makes a single level, which suffices because the parent was handled in the
            // previous step.
            if (::mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) throw commands::UserError(error_text(errno));
            // Made now, or by a sibling product a moment earlier: either way it must be private.
            if (core::folder_privacy(step) != core::FolderPrivacy::private_folder) refuse(step);
        }
    }
    return true;
}

} // namespace quill::contactsync
