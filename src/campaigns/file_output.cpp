/*
 * Writes an exported file under a temporary name and renames it onto the destination as the last
 * step. A caller constructs PendingFile, calls write() and then commit(); if it leaves before
 * commit() succeeds, the destructor removes the temporary file.
 */
#include "campaigns/file_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace quill::campaigns {

namespace {

[[noreturn]] void throw_errno() {
    throw std::system_error(errno, std::generic_category());
}

// Closes the descriptor on every path out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

PendingFile::PendingFile(const std::filesystem::path& destination) : destination_(destination) {
    std::string pattern = destination.string() + ".part-XXXXXX";
    // mkostemp replaces the six X in place, so pattern holds the real name afterwards. Staying in
    // the destination's folder lets commit() replace the file with a plain rename.
    const Descriptor made{::mkostemp(pattern.data(), O_CLOEXEC)};
    if (made.fd < 0) throw_errno();
    temporary_ = pattern;
}

PendingFile::~PendingFile() {
    if (!committed_) ::unlink(temporary_.c_str());
}

void PendingFile::write(std::string_view bytes) {
    const Descriptor file{::open(temporary_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
    if (file.fd < 0) throw_errno();
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw_errno();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Flushed before commit() can rename, so the final name is not given to data the system has
    // yet to write out.
    if (::fsync(file.fd) != 0) throw_errno();
}

void PendingFile::commit() {
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) throw_errno();
    committed_ = true;
}

} // namespace quill::campaigns
