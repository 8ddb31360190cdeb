/*
 * Makes one process the first and passes a later start's command line to it. InstanceGuard takes a
 * flock, then serve binds a Unix socket in the same folder and runs accept_loop on its own thread;
 * stop wakes that thread through an eventfd and joins it. On the other side, hand_over connects,
 * sends an encoded message, half-closes, and reads a one-byte confirmation followed by the answer
 * text. serve relies on try_lock having succeeded, because it deletes the socket file it finds.
 */
#include "shell/single_instance.h"

#include "core/private_folder.h"
#include "core/temporary_folder.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quill::shell {

namespace {

constexpr std::string_view kMagic = "QSH1";
constexpr char kAck = 'k';
constexpr std::uint32_t kMaxItems = 4096;

std::string errno_text() {
    return std::strerror(errno);
}

// Closes a descriptor when its scope ends, so the throws in hand_over and the early returns of
// receive leave none open.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

sockaddr_un socket_address(const std::filesystem::path& folder) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (folder / "instance.sock").string();
    // sun_path is a fixed array and needs room for the closing NUL, so a path as long as the array
    // is refused rather than cut: with 108 bytes, 107 characters is the longest that fits.
    if (path.size() >= sizeof address.sun_path)
        throw std::runtime_error("Unable to use the instance socket: its path is too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// Splits the time the way timeval wants it: 1500 ms becomes 1 s and 500000 µs. A zero timeval
// would mean no time limit at all, which is why left_until gives at least 1 ms.
void set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// send may take just part of the bytes, so the loop drops what went out and goes on with the rest.
// MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end the
// process.
bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Low byte first, whatever the machine's own order: 300 is written as 2c 01 00 00.
void append_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint32_t read_u32(std::string_view& in) {
    if (in.size() < 4) throw std::runtime_error("the hand-over message is cut short");
    std::uint32_t value = 0;
    // The step through unsigned char keeps a byte such as 0xff from sign-extending and setting the
    // higher bits.
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[static_cast<std::size_t>(i)])) << (8 * i);
    in.remove_prefix(4);
    return value;
}

} // namespace

std::filesystem::path default_instance_folder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return std::filesystem::path(runtime) / "com.quillstone.desktop";
    return core::shared_temporary_folder() / ("com.quillstone.desktop-" + std::to_string(::geteuid()));
}

// The working folder travels as item 0, hence the + 1 in the count. Folder "/a" with the one
// argument "x" gives the 4-byte mark, count 2, size 2, "/a", size 1, "x": 19 bytes.
std::string encode_hand_over(const HandOver& message) {
    std::string out(kMagic);
    append_u32(out, static_cast<std::uint32_t>(message.arguments.size() + 1));
    append_u32(out, static_cast<std::uint32_t>(message.working_folder.size()));
    out += message.working_folder;
    for (const std::string& argument : message.arguments) {
        append_u32(out, static_cast<std::uint32_t>(argument.size()));
        out += argument;
    }
    return out;
}

HandOver decode_hand_over(std::string_view in) {
    if (in.size() > InstanceGuard::kMaxMessage) throw std::runtime_error("the hand-over message is too large");
    if (in.substr(0, kMagic.size()) != kMagic) throw std::runtime_error("the hand-over message has no known form");
    in.remove_prefix(kMagic.size());
    const std::uint32_t count = read_u32(in);
    // encode_hand_over counts the working folder too, so it cannot produce a count of 0. The upper
    // bound stops a long run of empty items, which take just four bytes apiece.
    if (count == 0 || count > kMaxItems) throw std::runtime_error("the hand-over message has too many parts");
    HandOver message;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t size = read_u32(in);
        if (size > in.size()) throw std::runtime_error("the hand-over message is cut short");
        std::string item(in.substr(0, size));
        in.remove_prefix(size);
        if (i == 0)
            message.working_folder = std::move(item);
        else
            message.arguments.push_back(std::move(item));
    }
    if (!in.empty()) throw std::runtime_error("the hand-over message has trailing bytes");
    return message;
}

LockFile::LockFile(std::filesystem::path path) : path_(std::move(path)) {}

LockFile::~LockFile() {
    // Closing the descriptor releases the flock. The file itself stays: deleting it would let one
    // process lock the old file while another creates and locks a new one.
    if (fd_ >= 0) ::close(fd_);
}

bool LockFile::try_lock() {
    // The descriptor is kept after a refused lock, so a later call just repeats the flock.
    // O_CLOEXEC keeps programs started from here from inheriting the descriptor and with it the
    // lock.
    if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) throw std::runtime_error("Unable to open the lock file " + path_.string() + ": " + errno_text());
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EWOULDBLOCK) return false;
    throw std::runtime_error("Unable to lock the file " + path_.string() + ": " + errno_text());
}

InstanceGuard::InstanceGuard(std::filesystem::path folder)
    : folder_(std::move(folder)), lock_(folder_ / "instance.lock") {}

InstanceGuard::~InstanceGuard() {
    // Runs before the members are destroyed, so the socket file is removed while lock_ is still
    // held and a successor cannot lose its new socket to this unlink.
    stop();
}

bool InstanceGuard::try_lock() {
    core::ensure_private_folder(folder_);
    return lock_.try_lock();
}

void InstanceGuard::serve(SecondInstanceHandler handler) {
    handler_ = std::move(handler);
    const sockaddr_un address = socket_address(folder_);
    // Holding the lock makes any socket file left here a stale one from an earlier run.
    ::unlink(address.sun_path);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("Unable to open the instance socket: " + errno_text());
    if (::bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0)
        throw std::runtime_error("Unable to listen on the instance socket: " + errno_text());
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_fd_ < 0) throw std::runtime_error("Unable to open the instance socket: " + errno_text());
    thread_ = std::thread([this] { accept_loop(); });
}

// Can be called twice or without serve, as it tests the thread and both descriptors. Joining waits
// for a hand-over in progress, so the handler must not call this: it would wait for its own
// thread.
void InstanceGuard::stop() {
    if (thread_.joinable()) {
        // An eventfd write must be an eight-byte integer; a non-zero value makes the descriptor
        // readable and so ends the endless poll.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
        thread_.join();
    }
    if (listen_fd_ >= 0) {
        ::close(listen_fd_);
        listen_fd_ = -1;
        ::unlink(socket_address(folder_).sun_path);
    }
    if (wake_fd_ >= 0) {
        ::close(wake_fd_);
        wake_fd_ = -1;
    }
}

void InstanceGuard::accept_loop() {
    while (true) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int connection = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Fd owned(connection);
        receive(connection);
    }
}

void InstanceGuard::receive(int connection) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The folder is private already; the credential check also refuses a socket reached by another user
    // through a descriptor passed on.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) return;
    set_timeouts(connection, kHandOverTimeout);
    std::string bytes;
    char buffer[8192];
    // Reads until the sender half-closes. The loop may overshoot the limit by up to one buffer,
    // and decode_hand_over then rejects the size.
    while (bytes.size() <= kMaxMessage) {
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return; // time-out or error: drop it
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    HandOver message;
    try {
        message = decode_hand_over(bytes);
    } catch (const std::runtime_error&) {
        return;
    }
    std::string answer = handler_ ? handler_(std::move(message)) : std::string();
    // An over-long answer is dropped but the confirmation still goes out, as the handler has
    // already taken the start.
    if (answer.size() > kMaxAnswer) answer.clear();
    write_all(connection, std::string(1, kAck) + answer);
}

namespace {

// A first process that holds the lock but does not take the hand-over (hung, or stopped) shows as a blocked or
// timed-out socket call.
bool timed_out(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == ETIMEDOUT || error == EINPROGRESS;
}

std::chrono::milliseconds left_until(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(1));
}

// What follows the confirmation, up to the end of the stream. The hand-over is already taken, so an answer that
// comes late or cut short is dropped (no half address) rather than failing the start.
std::string read_answer(int fd, std::chrono::steady_clock::time_point deadline) {
    std::string answer;
    char buffer[512];
    while (answer.size() <= InstanceGuard::kMaxAnswer) {
        // Renewed before each read, so that many small pieces share one deadline instead of
        // getting a full time-out apiece.
        set_timeouts(fd, left_until(deadline));
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) return answer;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace

std::string hand_over(const std::filesystem::path& folder, const HandOver& message, std::chrono::milliseconds timeout) {
    const std::string prefix = "Unable to hand the start over to the running Quillstone: ";
    const std::string late = prefix + "it did not answer in time";
    const auto failure = [&](int error) {
        return std::runtime_error(timed_out(error) ? late : prefix + std::strerror(error));
    };
    const sockaddr_un address = socket_address(folder);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) throw std::runtime_error(prefix + errno_text());
        // Set before connecting: a connect to a full backlog waits for as long as the send time-out allows.
        set_timeouts(fd.get(), left_until(deadline));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            set_timeouts(fd.get(), left_until(deadline));
            // The half-close is what ends the read loop in receive; without it the first process
            // would wait for more until its time-out and drop the message.
            if (!write_all(fd.get(), encode_hand_over(message)) || ::shutdown(fd.get(), SHUT_WR) != 0)
                throw failure(errno);
            char ack = 0;
            const ssize_t n = ::recv(fd.get(), &ack, 1, 0);
            if (n == 1 && ack == kAck) return read_answer(fd.get(), deadline);
            if (n < 0) throw failure(errno);
            throw std::runtime_error(prefix + "it did not confirm");
        }
        if (timed_out(errno)) throw std::runtime_error(late);
        // These three lead to another attempt: no socket file yet, a file nobody listens on, or a
        // signal during connect. Anything else fails at once.
        if (errno != ENOENT && errno != ECONNREFUSED && errno != EINTR) throw std::runtime_error(prefix + errno_text());
        if (std::chrono::steady_clock::now() >= deadline) throw std::runtime_error(late);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace quill::shell
