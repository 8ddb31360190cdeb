/*
 * Drives a sqlite3 command-line process through two pipes, one to its standard input and one from
 * its standard output. Each run writes a script followed by a command that prints a marker line,
 * then reads until that marker appears, which is how it knows the script is done. Output is in
 * JSON mode from the constructor on. Runs share the pipes and the buffer, so they must come one
 * after another.
 */
#include "sqlite_shell.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

namespace {

constexpr std::string_view kMarker = "@@bench-done@@\n";

void write_all(int fd, std::string_view text) {
    // A pipe may take only part of the text, so the rest is offered again; an interrupted call is
    // simply repeated.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the sqlite3 shell stopped reading");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

SqliteShell::SqliteShell(const std::filesystem::path& database) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. The copies made by dup2 on
    // descriptors 0 and 1 do not carry the flag and stay open there.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string file = database.string();
    // -bail: a statement that fails ends the shell, so a broken baseline cannot pass for a fast one.
    const char* argv[] = {"sqlite3", "-batch", "-bail", file.c_str(), nullptr};
    // Looks for sqlite3 on PATH. The error comes back as the return value and not in errno, hence
    // strerror(rc) below.
    const int rc = posix_spawnp(&pid_, "sqlite3", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_shell_ = in[1];
    from_shell_ = out[0];
    if (rc != 0) throw std::runtime_error(std::string("cannot start the sqlite3 shell: ") + std::strerror(rc));
    run(".mode json\n");
}

SqliteShell::~SqliteShell() {
    // Closing its input is what ends the shell, so this must come before waitpid, which would
    // otherwise wait forever.
    if (to_shell_ >= 0) ::close(to_shell_);
    if (from_shell_ >= 0) ::close(from_shell_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

std::string SqliteShell::read_until_marker() {
    char buffer[65536];
    for (;;) {
        // Searches all that has been gathered, so a marker split over two reads is still found.
        // Text after the marker stays in pending_ for the next call.
        if (const auto at = pending_.find(kMarker); at != std::string::npos) {
            std::string printed = pending_.substr(0, at);
            pending_.erase(0, at + kMarker.size());
            return printed;
        }
        const ssize_t n = ::read(from_shell_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the sqlite3 shell ended (a statement failed?)");
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

void SqliteShell::run_quietly(const std::string& script) {
    // Rows go to /dev/null, but output returns to stdout before the marker is printed, or it would
    // never arrive. The marker's own line break is cut off because .print adds one.
    write_all(to_shell_, ".output /dev/null\n" + script + "\n.output stdout\n.print " +
                             std::string(kMarker.substr(0, kMarker.size() - 1)) + "\n");
    read_until_marker();
}

std::string SqliteShell::run(const std::string& script) {
    write_all(to_shell_, script + "\n.print " + std::string(kMarker.substr(0, kMarker.size() - 1)) + "\n");
    return read_until_marker();
}

} // namespace bench
