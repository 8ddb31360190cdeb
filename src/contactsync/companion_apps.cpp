/*
 * Looks product keys up in fixed tables and tells whether a product is installed by probing
 * candidate paths. Nothing is kept between calls: each check of a known key rebuilds the folder
 * list from the environment lookup it is given.
 */
#include "contactsync/companion_apps.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace quill::contactsync {

namespace {

const CompanionApp* find_companion(std::string_view key) {
    for (const auto& app : COMPANION_APPS)
        if (app.key == key) return &app;
    // Matching is exact and case-sensitive; a found pointer refers to the static table, so it
    // stays valid and nobody frees it.
    return nullptr;
}

std::vector<std::filesystem::path> install_folders(const core::EnvLookup& env) {
    std::vector<std::filesystem::path> folders;
    const auto add_variable = [&](const char* name, const char* below) {
        const char* value = env(name);
        // An empty value counts as unset, since joining it would give a path relative to the
        // working directory, such as "Programs".
        if (value && *value) folders.push_back(std::filesystem::path(value) / below);
    };
    add_variable("ProgramFiles", "");
    add_variable("ProgramFiles(x86)", "");
    add_variable("LOCALAPPDATA", "Programs");
    if (const auto local = core::local_data_folder(env)) folders.push_back(*local / "Programs");
    folders.push_back("/opt");
    return folders;
}

bool names_regular_file(const std::filesystem::path& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts; a failed stat counts as
    // absent.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

const SyncPeer* find_sync_peer(std::string_view key) {
    for (const auto& peer : SYNC_PEERS)
        if (peer.key == key) return &peer;
    return nullptr;
}

bool is_companion_installed(std::string_view key, const core::EnvLookup& env) {
    const CompanionApp* app = find_companion(key);
    if (!app) return false;
    const std::string executable(app->executable);
    std::vector<std::string> names{executable};
    // Dropping four characters turns "Vantrell.exe" into "Vantrell", so /opt/Vantrell/Vantrell is
    // found too.
    if (executable.ends_with(".exe")) names.push_back(executable.substr(0, executable.size() - 4));
    for (const auto& folder : install_folders(env))
        for (const auto& name : names)
            if (names_regular_file(folder / app->display_name / name)) return true;
    return false;
}

bool is_companion_installed(std::string_view key) {
    return is_companion_installed(key, [](const char* name) -> const char* { return std::getenv(name); });
}

} // namespace quill::contactsync
