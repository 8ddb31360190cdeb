#include "contactsync/sync_files.h"

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/errors.h"
#include "contactsync/sync_folder.h"
#include "mail/message_id.h"

namespace quill::contactsync {

namespace {

constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kPause{5};

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// One attempt's outcome.
struct Attempt {
    enum class Kind { parsed, missing, failed } kind = Kind::failed;
    std::string error;
};

Attempt invalid(const std::string& description) {
    return {Attempt::Kind::failed, "Contact Sync data is invalid: " + description};
}

Attempt os_failure(int error) {
    return {Attempt::Kind::failed, error_text(error)};
}

// Reads the whole file behind `fd`, which fstat has shown to be a regular file.
int read_all(int fd, std::uint64_t expected, std::string& bytes) {
    bytes.clear();
    bytes.reserve(static_cast<std::size_t>(expected));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxSyncFileBytes) return EFBIG;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// No link is followed and opening never blocks (a FIFO in the file's place), so that a planted file cannot hang
// or exhaust a pass that holds the contact-sync lock.
Attempt read_once(const std::filesystem::path& path, const std::function<void(std::string_view)>& parse,
                  SyncFileSystem& fs, std::string& bytes) {
    int raw = -1;
    if (const int error = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, raw))
        return is_not_found(error) ? Attempt{Attempt::Kind::missing, {}} : os_failure(error);
    FileDescriptor fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return os_failure(errno);
    if (!S_ISREG(info.st_mode)) return invalid("the file is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxSyncFileBytes) return invalid("the file is larger than 1 GiB");
    if (const int error = read_all(fd.get(), static_cast<std::uint64_t>(info.st_size), bytes))
        return error == EFBIG ? invalid("the file is larger than 1 GiB") : os_failure(error);
    try {
        parse(bytes);
    } catch (const std::runtime_error& fault) {
        return invalid(fault.what());
    }
    return {Attempt::Kind::parsed, {}};
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
    auto temporary = path;
    temporary.replace_extension(mail::random_uuid_v4() + ".tmp");
    return temporary;
}

// Flushes the folder's entry of the renamed file, so that a power loss cannot leave the name without its text.
// The new text is already in place when this runs, so a failure here is not the write's failure.
void sync_folder(const std::filesystem::path& folder, SyncFileSystem& fs) {
    int raw = -1;
    if (fs.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0, raw) != 0) return;
    FileDescriptor fd(raw);
    fs.fsync(fd.get());
}

[[noreturn]] void give_up(const std::filesystem::path& temporary, int error, SyncFileSystem& fs) {
    fs.unlink(temporary);
    throw commands::UserError(error_text(error));
}

void write_temporary(const std::filesystem::path& temporary, std::string_view text, SyncFileSystem& fs) {
    int raw = -1;
    if (const int error = fs.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600, raw))
        throw commands::UserError(error_text(error));
    FileDescriptor fd(raw);
    if (const int error = fs.write(fd.get(), text)) give_up(temporary, error, fs);
    if (const int error = fs.fsync(fd.get())) give_up(temporary, error, fs);
}

} // namespace

bool read_sync_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& parse,
                    SyncFileSystem& fs) {
    // A missing folder reads like a missing file; a folder another user could write to is refused outright.
    prepare_sync_folder(path.parent_path(), false);
    Attempt last;
    std::string bytes;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) fs.sleep_for(kPause);
        last = read_once(path, parse, fs, bytes);
        if (last.kind == Attempt::Kind::parsed) return true;
    }
    if (last.kind == Attempt::Kind::missing) return false;
    throw commands::UserError(last.error);
}

void write_sync_file(const std::filesystem::path& path, std::string_view text, SyncFileSystem& fs) {
    const auto folder = path.parent_path();
    prepare_sync_folder(folder, true);
    const auto temporary = temporary_path(path);
    write_temporary(temporary, text, fs);
    for (int attempt = 1;; ++attempt) {
        const int error = fs.rename(temporary, path);
        if (error == 0) break;
        const bool retried = is_access_denied(error) || is_already_exists(error);
        if (attempt == kAttempts || !retried) give_up(temporary, error, fs);
        fs.sleep_for(kPause);
    }
    sync_folder(folder, fs);
}

} // namespace quill::contactsync
