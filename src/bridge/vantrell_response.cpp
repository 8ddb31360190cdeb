/*
 * Places the answer to a request file next to that file, so that a reader finds either a whole
 * response or none. The response path is derived from the request's name and the record is turned
 * into JSON text. The write then works relative to one opened folder: a temporary file is filled,
 * flushed and closed before a rename gives it the final name. Failures surface as UserError
 * carrying the system's cause.
 */
#include "bridge/vantrell_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "bridge/bridge_crypto.h"
#include "bridge/vantrell_folder.h"
#include "commands/errors.h"
#include "commands/json_writer.h"
#include "core/text.h"

namespace quill::bridge {
namespace {

using commands::UserError;

constexpr std::string_view kWrite = "Unable to write the integration response: ";
constexpr std::string_view kFinish = "Unable to finish the integration response: ";

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Gives up the descriptor before closing it, so the destructor doesn't close the same number
    // again even when this close reports an error.
    bool close_now() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::string errno_text() {
    return std::strerror(errno);
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may accept only part of the bytes: if 4 of 10 are taken, the loop goes round
        // again with the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

std::filesystem::path vantrell_response_path(const std::filesystem::path& request_path) {
    std::string stem = request_path.filename().stem().string();
    // Only the last extension is dropped: "invoice.json" gives "invoice.response.json", and
    // "a.b.json" gives "a.b.response.json".
    if (stem.empty() || stem == "." || stem == ".." || !text::is_valid_utf8(stem)) stem = "request";
    return request_path.parent_path() / (stem + ".response.json");
}

std::string vantrell_response_json(const records::IntegrationResponse& response) {
    return commands::to_json_text(response);
}

void write_vantrell_response(const std::filesystem::path& response_path, std::string_view json,
                             const std::filesystem::path& approved_folder) {
    std::error_code error;
    const auto folder = std::filesystem::canonical(std::filesystem::absolute(response_path).parent_path(), error);
    if (error) throw UserError(std::string(kWrite) + error.message());
    if (folder != approved_folder && !lies_inside(folder, approved_folder))
        throw UserError(std::string(kWrite) + "its folder is outside the approved temporary folder");

    // Every step inside the folder opened once, so a folder swapped for a link meanwhile is not followed.
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0) throw UserError(std::string(kWrite) + errno_text());
    const std::string name = response_path.filename().string();
    // The temporary file sits in the response's own folder because a rename cannot cross file
    // systems.
    const std::string temporary = "." + name + "." + new_uuid().substr(0, 8) + ".tmp";
    Descriptor file(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) throw UserError(std::string(kWrite) + errno_text());
    auto remove_temporary = [&] { ::unlinkat(dir.get(), temporary.c_str(), 0); };
    if (!write_all(file.get(), json) || ::fsync(file.get()) != 0 || !file.close_now()) {
        // The cause is copied before the clean-up, since unlinkat may overwrite errno.
        const std::string cause = errno_text();
        remove_temporary();
        throw UserError(std::string(kWrite) + cause);
    }
    if (::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
        const std::string cause = errno_text();
        remove_temporary();
        throw UserError(std::string(kFinish) + cause);
    }
    ::fsync(dir.get());
}

} // namespace quill::bridge
