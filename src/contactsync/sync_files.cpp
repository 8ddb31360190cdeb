#include "contactsync/sync_files.h"

#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/errors.h"
#include "contactsync/file_descriptor.h"
#include "contactsync/sync_folder.h"
#include "mail/message_id.h"

namespace quill::contactsync {

namespace {

constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kPause{5};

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

// A read that failed while a parser was reading pieces; no std::runtime_error, so that it is no content fault.
struct PieceFailure {
    int error;
};

// Reads the file behind `fd` a piece at a time, never past the size limit.
class PieceReader {
  public:
    explicit PieceReader(int fd) : fd_(fd) {}
    std::size_t operator()(char* buffer, std::size_t size) {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw PieceFailure{errno};
            }
            total_ += static_cast<std::uint64_t>(n);
            if (total_ > kMaxSyncFileBytes) throw PieceFailure{EFBIG};
            return static_cast<std::size_t>(n);
        }
    }

  private:
    int fd_;
    std::uint64_t total_ = 0;
};

// Reads the open regular file: its whole bytes or its pieces into the parser. Answers 0, EFBIG or errno; a
// content fault throws std::runtime_error.
using Consume = std::function<int(int fd, std::uint64_t size)>;

// No link is followed and opening never blocks (a FIFO in the file's place), so that a planted file cannot hang
// or exhaust a pass that holds the contact-sync lock.
Attempt read_once(const std::filesystem::path& path, const Consume& consume, SyncFileSystem& fs) {
    int raw = -1;
    if (const int error = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, raw))
        return is_not_found(error) ? Attempt{Attempt::Kind::missing, {}} : os_failure(error);
    FileDescriptor fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return os_failure(errno);
    if (!S_ISREG(info.st_mode)) return invalid("the file is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > kMaxSyncFileBytes) return invalid("the file is larger than 1 GiB");
    try {
        if (const int error = consume(fd.get(), static_cast<std::uint64_t>(info.st_size)))
            return error == EFBIG ? invalid("the file is larger than 1 GiB") : os_failure(error);
    } catch (const std::runtime_error& fault) {
        return invalid(fault.what());
    }
    return {Attempt::Kind::parsed, {}};
}

bool read_with_attempts(const std::filesystem::path& path, const Consume& consume, SyncFileSystem& fs) {
    // A missing folder reads like a missing file; a folder another user could write to is refused outright.
    prepare_sync_folder(path.parent_path(), false);
    Attempt last;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (attempt > 1) fs.sleep_for(kPause);
        last = read_once(path, consume, fs);
        if (last.kind == Attempt::Kind::parsed) return true;
    }
    if (last.kind == Attempt::Kind::missing) return false;
    throw commands::UserError(last.error);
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

void write_temporary(const std::filesystem::path& temporary, const TextPieces& text, SyncFileSystem& fs,
                     FileIdentity* written) {
    int raw = -1;
    if (const int error = fs.open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600, raw))
        throw commands::UserError(error_text(error));
    FileDescriptor fd(raw);
    int error = 0;
    try {
        text([&](std::string_view piece) {
            if (!error) error = fs.write(fd.get(), piece);
        });
    } catch (...) {
        fs.unlink(temporary); // the text could not be laid out
        throw;
    }
    if (error) give_up(temporary, error, fs);
    if (const int synced = fs.fsync(fd.get())) give_up(temporary, synced, fs);
    if (written) *written = identity_of(fd.get());
}

// Compares a file's bytes with a text laid out in pieces; stops reading at the first difference.
class Comparison {
  public:
    explicit Comparison(int fd) : fd_(fd) {}
    void take(std::string_view piece) {
        while (same_ && !piece.empty()) {
            const std::size_t want = std::min(piece.size(), sizeof buffer_);
            const ssize_t n = ::read(fd_, buffer_, want);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0 || std::string_view(buffer_, static_cast<std::size_t>(n)) != piece.substr(0, n)) {
                same_ = false;
                return;
            }
            piece.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    // Whether the file held the text and nothing after it.
    bool same() {
        if (!same_) return false;
        char extra = 0;
        ssize_t n = 0;
        do {
            n = ::read(fd_, &extra, 1);
        } while (n < 0 && errno == EINTR);
        return n == 0;
    }

  private:
    int fd_;
    bool same_ = true;
    char buffer_[1 << 16];
};

} // namespace

bool read_sync_file(const std::filesystem::path& path, const std::function<void(std::string_view)>& parse,
                    SyncFileSystem& fs) {
    std::string bytes;
    return read_with_attempts(
        path,
        [&](int fd, std::uint64_t size) {
            if (const int error = read_all(fd, size, bytes)) return error;
            parse(bytes);
            return 0;
        },
        fs);
}

bool read_sync_file_in_pieces(const std::filesystem::path& path,
                              const std::function<void(const ReadPiece&, std::uint64_t size)>& parse,
                              SyncFileSystem& fs) {
    return read_with_attempts(
        path,
        [&](int fd, std::uint64_t size) {
            PieceReader pieces(fd);
            try {
                parse(std::ref(pieces), size);
            } catch (const PieceFailure& failure) {
                return failure.error;
            }
            return 0;
        },
        fs);
}

bool sync_file_holds(const std::filesystem::path& path, const TextPieces& text) {
    const int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return false;
    FileDescriptor fd(raw);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    auto comparison = std::make_unique<Comparison>(fd.get());
    text([&](std::string_view piece) { comparison->take(piece); });
    return comparison->same();
}

void write_sync_file(const std::filesystem::path& path, std::string_view text, SyncFileSystem& fs) {
    write_sync_file(
        path, [text](const TextSink& sink) { sink(text); }, fs);
}

void write_sync_file(const std::filesystem::path& path, const TextPieces& text, SyncFileSystem& fs,
                     FileIdentity* written) {
    const auto folder = path.parent_path();
    prepare_sync_folder(folder, true);
    const auto temporary = temporary_path(path);
    write_temporary(temporary, text, fs, written);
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
