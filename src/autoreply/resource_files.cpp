/*
 * Handles the bytes on disk behind the auto-reply resources. A chosen file is read up to a limit
 * and written under a new name; later the copy is reached again through its stored path. Reading,
 * testing and removing a copy all go through open_owner_folder, which compares the path as text,
 * opens the folder and leaves the caller to work relative to that descriptor. Functions on chosen
 * files and new copies throw on failure, while those on stored copies answer none or false, or do
 * nothing.
 */
#include "autoreply/resource_files.h"

#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/errors.h"
#include "core/text.h"

namespace quill::autoreply {

namespace {

// A file descriptor closed when dropped.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    // The source is left with -1, so only one object closes the descriptor. Declaring this move
    // also rules out copying.
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_;
};

// The longest file name Linux file systems take, in bytes.
constexpr std::size_t kNameMax = 255;
// Room kept for the time prefix and a clash counter ("1734567890123456-99-").
constexpr std::size_t kPrefixRoom = 32;

// Call it directly after the failed call, before anything else can change errno.
std::system_error errno_error() {
    return std::system_error(errno, std::generic_category());
}

// Reads until end of file or until `limit` bytes were read.
bool read_up_to(int fd, std::string& out, std::size_t limit) {
    char buffer[65536];
    while (out.size() < limit) {
        // Asks only for what is still missing, so `out` never passes the limit: with 100001, a
        // full first read of 65536 leaves 34465 for the next.
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        // A signal interrupted the call before any data arrived; it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // One write may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The display name as a file name that fits beside its prefix: a long stem is cut, a short extension kept.
std::string fitting_name(std::string_view name) {
    // 255 - 32 leaves 223 bytes for the name itself.
    const std::size_t room = kNameMax - kPrefixRoom;
    if (name.size() <= room) return std::string(name);
    const std::size_t dot = name.rfind('.');
    // An extension counts up to 16 bytes with its dot, and a leading dot starts no extension. A
    // 300-byte name ending in ".pdf" keeps those 4 bytes and at most 219 of its stem.
    std::string_view extension =
        dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16 ? name.substr(dot) : std::string_view{};
    return std::string(text::utf8_prefix(name.substr(0, name.size() - extension.size()), room - extension.size())) +
           std::string(extension);
}

// The copy's folder, then the copy, each opened without following a link; none when `stored_path` does not name
// a file directly inside `owner_folder`.
struct ManagedEntry {
    Fd folder;
    std::string name;
};

std::optional<ManagedEntry> open_owner_folder(const std::filesystem::path& owner_folder, std::string_view stored_path) {
    // The system calls stop at a zero byte, so the name checked here and the name opened would
    // differ.
    if (stored_path.find('\0') != std::string_view::npos) return std::nullopt;
    // Resolves "." and ".." in the text before comparing: "/s/agent-7/../x" becomes "/s/x" and
    // fails the parent test for "/s/agent-7".
    const std::filesystem::path stored = std::filesystem::path(stored_path).lexically_normal();
    const std::filesystem::path owner = owner_folder.lexically_normal();
    const std::string name = stored.filename().string();
    // Only a direct child passes. A path ending in a slash has the right parent but an empty name.
    if (stored.parent_path() != owner || name.empty() || name == "." || name == "..") return std::nullopt;
    // O_NOFOLLOW covers only the last part of a path, so the storage folder and the owner's folder
    // are opened one after the other. Links further up are followed.
    Fd storage(::open(owner.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!storage) return std::nullopt;
    Fd folder(::openat(storage.get(), owner.filename().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return std::nullopt;
    return ManagedEntry{std::move(folder), name};
}

} // namespace

std::filesystem::path auto_reply_storage_path(const std::filesystem::path& database) {
    return database.parent_path() / "auto-reply";
}

std::filesystem::path owner_folder_path(const std::filesystem::path& database, std::string_view owner_type,
                                        std::int64_t owner_id) {
    return auto_reply_storage_path(database) / (std::string(owner_type) + "-" + std::to_string(owner_id));
}

ChosenFile read_file_prefix(const std::filesystem::path& path, std::size_t limit) {
    // Non-blocking, so that opening a FIFO with no writer returns at once; fstat then refuses it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        // These causes mean there is no usable file, which is an answer for the caller; others,
        // such as a denied permission, are thrown.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP || errno == ENXIO || errno == EISDIR) return {};
        throw errno_error();
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw errno_error();
    // Asked of the open descriptor, so the answer concerns the very file that is read next.
    if (!S_ISREG(info.st_mode)) return {};
    ChosenFile file;
    file.regular = true;
    if (!read_up_to(fd.get(), file.bytes, limit + 1)) throw errno_error();
    return file;
}

ChosenFile read_chosen_file(const std::filesystem::path& path, std::size_t limit) {
    try {
        return read_file_prefix(path, limit);
    } catch (const std::system_error& e) {
        throw commands::UserError("Unable to inspect the selected file: " + e.code().message());
    }
}

std::filesystem::path write_new_copy(const std::filesystem::path& folder, std::int64_t micros, std::string_view name,
                                     std::string_view bytes) {
    const std::string fitted = fitting_name(name);
    // The first try has no counter: "1734567890123456-a.pdf", then "1734567890123456-2-a.pdf".
    // Once the thousandth name is taken too, the error is thrown.
    for (int counter = 1;; ++counter) {
        const std::string prefix =
            std::to_string(micros) + "-" + (counter == 1 ? std::string() : std::to_string(counter) + "-");
        const std::filesystem::path target = folder / (prefix + fitted);
        // O_EXCL makes the call fail when the name exists, even as a link, so an existing file is
        // never overwritten.
        Fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST && counter < 1000) continue;
            throw errno_error();
        }
        if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
            // Taken before the unlink, which could change errno. The unlink keeps a half-written
            // copy from staying behind.
            const std::system_error error = errno_error();
            ::unlink(target.c_str());
            throw error;
        }
        return target;
    }
}

std::optional<std::string> read_managed_copy(const std::filesystem::path& owner_folder, std::string_view stored_path) {
    auto entry = open_owner_folder(owner_folder, stored_path);
    if (!entry) return std::nullopt;
    // Opened relative to the folder's descriptor, so renaming the folder meanwhile does not
    // redirect it. O_NONBLOCK keeps a FIFO of that name from blocking before fstat refuses it.
    Fd fd(::openat(entry->folder.get(), entry->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string bytes;
    // Only saves regrowth; the read goes on to the end of the file whatever size was reported.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    if (!read_up_to(fd.get(), bytes, std::numeric_limits<std::size_t>::max())) return std::nullopt;
    return bytes;
}

bool managed_copy_exists(const std::filesystem::path& owner_folder, std::string_view stored_path) {
    auto entry = open_owner_folder(owner_folder, stored_path);
    if (!entry) return false;
    struct stat info {};
    // A link is examined itself rather than its target, so it does not count as a regular file.
    return ::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode);
}

// Callers use this while another error is on its way out or after a commit, so nothing may be
// thrown from here.
void remove_managed_copy(const std::filesystem::path& owner_folder, std::string_view stored_path) noexcept {
    try {
        auto entry = open_owner_folder(owner_folder, stored_path);
        if (!entry) return;
        struct stat info {};
        if (::fstatat(entry->folder.get(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (!S_ISREG(info.st_mode)) return;
        ::unlinkat(entry->folder.get(), entry->name.c_str(), 0);
    } catch (...) {
        // A copy that cannot be removed stays; the deletion it follows has already been committed.
    }
}

} // namespace quill::autoreply
