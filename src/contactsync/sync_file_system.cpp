/*
 * Turns POSIX file calls into functions that answer 0 or an errno value, which the predicates
 * below sort into kinds and error_text puts into words. The operations keep no state of their own,
 * so one shared object serves all callers.
 */
#include "contactsync/sync_file_system.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace quill::contactsync {

int SyncFileSystem::open(const std::filesystem::path& path, int flags, unsigned mode, int& fd) {
    fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode));
    return fd < 0 ? errno : 0;
}

int SyncFileSystem::write(int fd, std::string_view bytes) {
    // A short write drops only what was accepted: if 4 of 10 bytes go out, the next round offers
    // the other 6. Empty input answers 0 without a system call.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            // Interrupted before any byte was taken, so the same bytes are offered again.
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int SyncFileSystem::fsync(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int SyncFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int SyncFileSystem::unlink(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

void SyncFileSystem::sleep_for(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

SyncFileSystem& system_file_system() {
    static SyncFileSystem fs;
    return fs;
}

bool is_not_found(int error) {
    return error == ENOENT || error == ENOTDIR;
}
bool is_access_denied(int error) {
    return error == EACCES || error == EPERM;
}
bool is_already_exists(int error) {
    return error == EEXIST || error == ENOTEMPTY;
}

std::string error_text(int error) {
    return std::system_category().message(error);
}

} // namespace quill::contactsync
