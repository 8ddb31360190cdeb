// Runs the real program as a user starts it: a child process with its own XDG folders, its output read through
// pipes, and calls of its commands over the UI server.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace quill::it {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A temporary folder holding the private "run" folder that serves as the program's runtime folder.
class ProgramFolder : public quill::testing::TempFolder {
  public:
    ProgramFolder() : quill::testing::TempFolder("program") {
        fs::create_directories(path() / "run");
        fs::permissions(path() / "run", fs::perms::owner_all);
    }
};

// One run of the program, its output read through pipes. The program leads a process group of its own, which
// its helpers (the web view's processes) join; the run ends only once the whole group has.
class Program {
  public:
    // HOME, XDG_CONFIG_HOME and TMPDIR are folders beside `runtime`, so nothing reaches the real ones. With
    // `display` the caller's DISPLAY is kept; otherwise the program has no display and runs headless.
    Program(std::vector<std::string> args, const fs::path& data_home, const fs::path& runtime,
            const fs::path& working_folder = fs::temp_directory_path(), bool display = false) {
        // The build's program, or another copy of it (an installed one) named by QUILL_TEST_PROGRAM.
        const char* chosen = std::getenv("QUILL_TEST_PROGRAM");
        std::string binary = chosen && *chosen ? chosen : QUILLSTONE_BINARY;
        const fs::path temporary = runtime.parent_path() / "tmp";
        fs::create_directories(temporary);
        fs::permissions(temporary, fs::perms::owner_all);
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        // Helpers left behind by the program become this process's children, so that they can be reaped here.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (::chdir(working_folder.c_str()) != 0) ::_exit(127);
            ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (runtime.parent_path() / "config").c_str(), 1);
            ::setenv("HOME", (runtime.parent_path() / "home").c_str(), 1);
            ::setenv("TMPDIR", temporary.c_str(), 1);
            if (!display) {
                ::unsetenv("DISPLAY");
                ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime / "no-bus").string()).c_str(), 1);
            }
            ::unsetenv("WAYLAND_DISPLAY");
            std::vector<char*> argv{binary.data()};
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::setpgid(pid_, 0);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Program() {
        if (!exit_code_) {
            ::kill(pid_, SIGKILL);
            wait_exit(5s);
        }
        // A helper that outlives the program by a moment may still write into its runtime folder (dconf's
        // run/dconf/user), which the caller removes next.
        wait_group(20s);
        ::close(out_);
        ::close(err_);
    }

    // Reads standard output until a line holds `marker`; that line, or none on time-out or end.
    std::optional<std::string> wait_line(std::string_view marker, std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            for (std::size_t end; (end = stdout_.find('\n')) != std::string::npos;) {
                std::string line = stdout_.substr(0, end);
                stdout_.erase(0, end + 1);
                if (line.find(marker) != std::string::npos) return line;
            }
            if (!pump(deadline)) return std::nullopt;
        }
    }

    std::optional<int> wait_exit(std::chrono::milliseconds timeout = 15s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!exit_code_) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(20ms);
        }
        drain();
        return exit_code_;
    }

    std::string stderr_text() {
        drain();
        return stderr_;
    }
    const std::string& stdout_rest() const { return stdout_; }
    pid_t pid() const { return pid_; }

  private:
    // Reaps the group's members that came to this process; one that lingers past `timeout` is killed.
    void wait_group(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        bool killed = false;
        while (::kill(-pid_, 0) == 0) {
            while (::waitpid(-pid_, nullptr, WNOHANG) > 0) {
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                if (killed) return;
                ::kill(-pid_, SIGKILL);
                killed = true;
                deadline = std::chrono::steady_clock::now() + 5s;
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    bool pump(std::chrono::steady_clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        bool open = false;
        if (fds[0].revents) {
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n > 0) stdout_.append(buffer, static_cast<std::size_t>(n));
            open = n > 0;
        }
        if (fds[1].revents) {
            const ssize_t n = ::read(err_, buffer, sizeof buffer);
            if (n > 0) stderr_.append(buffer, static_cast<std::size_t>(n));
            open = open || n > 0;
        }
        return open;
    }
    void drain() {
        for (int fd : {out_, err_}) {
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                (fd == out_ ? stdout_ : stderr_).append(buffer, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string stdout_, stderr_;
    std::optional<int> exit_code_;
};

struct Address {
    int port = 0;
    std::string token;
};

inline Address parse_address(const std::string& line) {
    const std::string prefix = "Quillstone is running at http://127.0.0.1:";
    const auto at = line.find(prefix);
    if (at == std::string::npos) throw std::runtime_error("no address in: " + line);
    Address address;
    std::size_t used = 0;
    address.port = std::stoi(line.substr(at + prefix.size()), &used);
    const auto token_at = line.find("/#token=");
    if (token_at == std::string::npos) throw std::runtime_error("no secret in: " + line);
    address.token = line.substr(token_at + 8);
    return address;
}

// Calls a command with the bearer secret, as a script would.
inline httplib::Result call(const Address& address, const std::string& command, const std::string& body = "{}") {
    httplib::Client client("127.0.0.1", address.port);
    client.set_read_timeout(10, 0);
    return client.Post(("/ipc/" + command).c_str(), {{"Authorization", "Bearer " + address.token}}, body,
                       "application/json");
}

// What a start could have changed in the data folder: each file's name, size and time of change.
inline std::vector<std::string> folder_state(const fs::path& folder) {
    std::vector<std::string> state;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file())
            state.push_back(entry.path().filename().string() + " " + std::to_string(entry.file_size()) + " " +
                            std::to_string(entry.last_write_time().time_since_epoch().count()));
    std::sort(state.begin(), state.end());
    return state;
}

} // namespace quill::it
