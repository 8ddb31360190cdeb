#include "core/temporary_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace quill::core {

namespace {

// The longest path below the folder: `com.quillstone.desktop-<uid>/instance.sock`, with the separator before it.
std::size_t room_needed_below() {
    return std::string("/com.quillstone.desktop-").size() + std::to_string(::geteuid()).size() +
           std::string("/instance.sock").size();
}

bool usable(const char* value) {
    if (!value || value[0] != '/') return false;
    // The socket address holds the path and its terminating NUL.
    if (std::string(value).size() + room_needed_below() >= sizeof(sockaddr_un::sun_path)) return false;
    struct stat info {};
    if (::stat(value, &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    // A folder this user may not make entries in (a root-owned 0755 TMPDIR) would stop the start.
    return ::faccessat(AT_FDCWD, value, W_OK | X_OK, AT_EACCESS) == 0;
}

} // namespace

std::filesystem::path shared_temporary_folder() {
    const char* value = std::getenv("TMPDIR");
    return usable(value) ? std::filesystem::path(value) : std::filesystem::path("/tmp");
}

} // namespace quill::core
