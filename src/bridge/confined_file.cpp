/*
 * Opens a file once and answers for its kind, size, ownership, contents and place through that
 * descriptor, so the answers concern the same file even when its path is replaced meanwhile. The
 * object closes the descriptor when it goes. still_inside() depends on Linux's /proc.
 */
#include "bridge/confined_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "bridge/vantrell_folder.h"

namespace quill::bridge {

std::optional<ConfinedFile> ConfinedFile::open(const std::filesystem::path& canonical_path) {
    // O_NOFOLLOW refuses a link in the last path component only. O_NONBLOCK keeps a FIFO without a
    // writer from blocking the open.
    const int fd = ::open(canonical_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    return ConfinedFile(fd);
}

ConfinedFile::~ConfinedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<ConfinedFile::Info> ConfinedFile::inspect() const {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    // Mode 0644 passes for the user's own file, 0664 does not.
    const bool users_own = info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return Info{S_ISREG(info.st_mode), static_cast<std::uint64_t>(info.st_size), users_own};
}

std::optional<std::string> ConfinedFile::read_at_most(std::size_t limit) const {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - bytes.size());
        // Reading at an explicit offset leaves the descriptor's position alone, so each call
        // starts at byte 0. A limit of 70,000 asks for 65,536 bytes, then 4,464.
        const ssize_t got = ::pread(fd_, buffer, want, static_cast<off_t>(bytes.size()));
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

bool ConfinedFile::still_inside(const std::filesystem::path& canonical_folder) const {
    std::error_code error;
    // The link names where the open file is now, so a move after opening shows; an unreadable link
    // counts as outside.
    const auto now_at =
        std::filesystem::read_symlink(std::filesystem::path("/proc/self/fd") / std::to_string(fd_), error);
    return !error && lies_inside(now_at, canonical_folder);
}

} // namespace quill::bridge
