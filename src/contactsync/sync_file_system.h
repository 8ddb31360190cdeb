// The file operations under the contact-sync files, behind one seam so that tests can refuse a step or record the
// pauses between attempts. Every operation answers 0 or the errno value of its failure.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace quill::contactsync {

class SyncFileSystem {
  public:
    virtual ~SyncFileSystem() = default;
    // open(2); `fd` is set on success.
    virtual int open(const std::filesystem::path& path, int flags, unsigned mode, int& fd);
    // Writes all of `bytes`, continuing after short writes.
    virtual int write(int fd, std::string_view bytes);
    virtual int fsync(int fd);
    virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to);
    virtual int unlink(const std::filesystem::path& path);
    virtual void sleep_for(std::chrono::milliseconds pause);
};

// The real file system.
SyncFileSystem& system_file_system();

// The three kinds of failure the retry rules tell apart; everything else is "other".
bool is_not_found(int error);
bool is_access_denied(int error);
bool is_already_exists(int error);

// The operating system's sentence for an errno value.
std::string error_text(int error);

} // namespace quill::contactsync
