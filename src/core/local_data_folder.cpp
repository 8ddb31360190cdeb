/*
 * Finds a per-user data folder by trying sources in a fixed order and taking the first absolute
 * path; it only computes paths and creates nothing.
 */
#include "core/local_data_folder.h"

#include <pwd.h>
#include <unistd.h>

namespace quill::core {

namespace {

bool absolute(const char* value) {
    return value && value[0] == '/';
}

} // namespace

std::optional<std::filesystem::path> xdg_data_home(const EnvLookup& env) {
    if (const char* data = env("XDG_DATA_HOME"); absolute(data)) return std::filesystem::path(data);
    if (const char* home = env("HOME"); absolute(home)) return std::filesystem::path(home) / ".local" / "share";
    // Uses the effective user, so the answer matches the identity whose rights apply when files
    // are created.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && absolute(entry->pw_dir))
        return std::filesystem::path(entry->pw_dir) / ".local" / "share";
    return std::nullopt;
}

std::optional<std::filesystem::path> local_data_folder(const EnvLookup& env) {
    if (const char* local = env("LOCALAPPDATA"); absolute(local)) return std::filesystem::path(local);
    return xdg_data_home(env);
}

} // namespace quill::core
