#include "app/data_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <stdexcept>

namespace quill::app {

std::filesystem::path resolve_data_folder(const EnvLookup& env) {
    // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
    if (const char* data = env("XDG_DATA_HOME"); data && data[0] == '/')
        return std::filesystem::path(data) / kAppIdentifier;
    std::string home;
    if (const char* value = env("HOME"); value && value[0] == '/') {
        home = value;
    } else if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        home = entry->pw_dir;
    } else {
        throw std::runtime_error(
            "Unable to locate the Quillstone data folder: neither XDG_DATA_HOME nor a home folder is set");
    }
    return std::filesystem::path(home) / ".local" / "share" / kAppIdentifier;
}

}  // namespace quill::app
