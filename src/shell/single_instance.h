// One running Quillstone per user: a flock'ed lock file beside a Unix socket in a private folder. A second start
// hands its arguments and working folder to the first over the socket, takes the first's short answer, and ends.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quill::shell {

struct HandOver {
    std::vector<std::string> arguments; // the new process's whole command line, program path first
    std::string working_folder;
};

// Takes a hand-over and gives the text to answer the second process with (empty for none). Runs on the guard's
// thread while the second process waits, so it only hands work on and returns.
using SecondInstanceHandler = std::function<std::string(HandOver)>;

// $XDG_RUNTIME_DIR/com.quillstone.desktop when that is set and absolute, else com.quillstone.desktop-<uid> in the
// shared temporary folder (core::shared_temporary_folder: TMPDIR where usable, else /tmp).
std::filesystem::path default_instance_folder();

// A file held with flock until the object goes (or the process ends, however it ends).
class LockFile {
  public:
    explicit LockFile(std::filesystem::path path);
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    // True when this process now holds the lock; false when another process holds it. Throws std::runtime_error
    // when the file cannot be opened or locked.
    bool try_lock();

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// The lock of the data folder itself: the guard's folder is per session (the runtime folder), so a second log-in
// session of the same user would otherwise run a second program on the same database.
inline constexpr std::string_view kDataFolderLockName = "instance.lock";

class InstanceGuard {
  public:
    static constexpr std::chrono::milliseconds kHandOverTimeout{3000};
    static constexpr std::size_t kMaxMessage = 1u << 20;
    static constexpr std::size_t kMaxAnswer = 4096;

    explicit InstanceGuard(std::filesystem::path folder);
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    // Takes the lock. True when this process is the first; false when another process holds it. Throws
    // std::runtime_error when the folder or the lock file cannot be used.
    bool try_lock();

    // (First process only) listens on the socket and calls `handler` on the guard's thread for every hand-over
    // from a process of the same user.
    void serve(SecondInstanceHandler handler);
    void stop();

  private:
    void accept_loop();
    void receive(int connection);

    std::filesystem::path folder_;
    LockFile lock_;
    int listen_fd_ = -1;
    int wake_fd_ = -1;
    SecondInstanceHandler handler_;
    std::thread thread_;
};

// Sends the hand-over to the running process and gives its answer (empty when it gave none): connecting is retried
// until the time-out (the first process may still be opening its socket); the message itself is sent once.
// Throws std::runtime_error when the hand-over was not confirmed.
std::string hand_over(const std::filesystem::path& folder, const HandOver& message,
                      std::chrono::milliseconds timeout = InstanceGuard::kHandOverTimeout);

// The wire form of a hand-over, exposed for tests of the reader's limits.
std::string encode_hand_over(const HandOver& message);
// Throws std::runtime_error for a malformed or oversized message.
HandOver decode_hand_over(std::string_view bytes);

} // namespace quill::shell
