#include "core/file_output.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <streambuf>
#include <string>
#include <system_error>

namespace quill::core {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void throw_error(int error) {
    throw std::system_error(error, std::generic_category());
}

// The longest file name Linux file systems take, in bytes, and what the temporary name adds to the target's.
constexpr std::size_t kNameMax = 255;
constexpr std::string_view kSuffix = ".part-XXXXXX";

// "<name>.part-XXXXXX" beside the destination; a name that leaves no room for the suffix is cut to make room.
std::string temporary_pattern(const fs::path& destination) {
    std::string name = destination.filename().string();
    if (name.size() + kSuffix.size() > kNameMax) name.resize(kNameMax - kSuffix.size());
    return (destination.parent_path() / (name + std::string(kSuffix))).string();
}

// The empty file that held a default name goes with the export that failed; a file with anything in it stays.
void remove_if_empty(const fs::path& path) {
    struct stat found {};
    if (::lstat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode) && found.st_size == 0) ::unlink(path.c_str());
}

// Makes the rename itself durable. The new file is already in place when this runs, so a failure is not the
// write's failure.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// The temporary file's descriptor and a buffered stream onto it that keeps the first write failure's cause.
class PendingFile::Output : public std::streambuf {
  public:
    Output() : stream_(this) { setp(buffer_, buffer_ + sizeof buffer_); }
    ~Output() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void open(int fd) { fd_ = fd; }
    int fd() const { return fd_; }
    std::ostream& stream() { return stream_; }
    // The cause of the first failed write; EIO stands in should a stream fail without one.
    int error() const { return error_ ? error_ : EIO; }
    // Closes the descriptor once, for good; answers the cause of a failed close, or 0.
    int close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

  protected:
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

  private:
    bool drain() {
        if (error_) {
            errno = error_;
            return false;
        }
        std::string_view pending(pbase(), static_cast<std::size_t>(pptr() - pbase()));
        while (!pending.empty()) {
            const ssize_t written = ::write(fd_, pending.data(), pending.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0) {
                error_ = errno;
                return false;
            }
            pending.remove_prefix(static_cast<std::size_t>(written));
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return true;
    }

    int fd_ = -1;
    int error_ = 0;
    char buffer_[1 << 16];
    std::ostream stream_;
};

PendingFile::PendingFile(fs::path destination, bool reserved)
    : destination_(std::move(destination)), reserved_(reserved), output_(std::make_unique<Output>()) {
    try {
        // A folder there would only refuse the rename at the end, once the whole file was written.
        struct stat found {};
        if (::stat(destination_.c_str(), &found) == 0 && S_ISDIR(found.st_mode)) throw_error(EISDIR);
        std::string pattern = temporary_pattern(destination_);
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) throw_error(errno);
        output_->open(fd);
        temporary_ = pattern;
    } catch (...) {
        if (reserved_) remove_if_empty(destination_);
        throw;
    }
}

PendingFile::~PendingFile() {
    if (committed_) return;
    output_.reset();
    ::unlink(temporary_.c_str());
    if (reserved_) remove_if_empty(destination_);
}

std::ostream& PendingFile::stream() {
    return output_->stream();
}

void PendingFile::write(std::string_view bytes) {
    if (!stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) throw_error(output_->error());
}

void PendingFile::commit() {
    if (!stream().flush()) throw_error(output_->error());
    // The descriptor syncs whatever reached the file, also what a library wrote through a descriptor of its own.
    if (::fsync(output_->fd()) != 0) throw_error(errno);
    if (const int error = output_->close()) throw_error(error);
    if (::rename(temporary_.c_str(), destination_.c_str()) != 0) throw_error(errno);
    committed_ = true;
    sync_folder(destination_.parent_path());
}

void write_whole_file(const fs::path& destination, std::string_view bytes, bool reserved) {
    PendingFile file(destination, reserved);
    file.write(bytes);
    file.commit();
}

} // namespace quill::core
