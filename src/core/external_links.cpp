#include "core/external_links.h"

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "commands/errors.h"
#include "core/url.h"

extern char** environ;

namespace quill::core {
namespace {

// posix_spawn attributes and file actions, released on every path.
class SpawnSetup {
  public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// How the handler ended: its wait status, or the errno of a wait that failed.
struct HandlerEnd {
    int status = 0;
    int wait_error = 0;
};

// Reaps the handler on a thread of its own, so that it never stays behind as a zombie, whether or not anyone is
// still waiting for its status.
std::shared_future<HandlerEnd> reap(pid_t pid) {
    auto end = std::make_shared<std::promise<HandlerEnd>>();
    std::shared_future<HandlerEnd> result = end->get_future().share();
    std::thread([pid, end] {
        HandlerEnd ended;
        while (waitpid(pid, &ended.status, 0) < 0) {
            if (errno == EINTR) continue;
            ended.wait_error = errno;
            break;
        }
        end->set_value(ended);
    }).detach();
    return result;
}

// Waits at most `wait` for the handler; false when it is still running then, and so has taken the address.
bool handler_failed(pid_t pid, std::chrono::milliseconds wait) {
    const std::shared_future<HandlerEnd> end = reap(pid);
    if (wait <= std::chrono::milliseconds::zero() || end.wait_for(wait) != std::future_status::ready) return false;
    const HandlerEnd ended = end.get();
    if (ended.wait_error != 0)
        throw commands::UserError("Unable to open the external URL: " + std::string(std::strerror(ended.wait_error)));
    return !WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0;
}

} // namespace

void SystemUrlOpener::open(const std::string& url) {
    SpawnSetup setup;
    // The handler reads nothing from us; its signal state starts clean rather than inheriting the program's.
    posix_spawn_file_actions_addopen(&setup.actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes_, &none);
    posix_spawnattr_setsigdefault(&setup.attributes_, &all);
    posix_spawnattr_setflags(&setup.attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = program_;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &setup.actions_, &setup.attributes_, argv, environ);
    if (rc != 0) throw commands::UserError("Unable to open the external URL: " + std::string(std::strerror(rc)));
    if (handler_failed(pid, wait_)) throw commands::UserError("The operating system could not open the external URL.");
}

// A backslash is refused although browsers read it as "/": the handler receives the text as typed, and a parser
// that reads it otherwise could see another host than the one checked here.
std::string validate_external_url(std::string_view url) {
    const std::string_view trimmed = trim_unicode_space(url);
    const auto parsed = parse_url(trimmed);
    if (!parsed) throw commands::UserError("Enter a valid external URL.");
    const bool web = parsed->scheme == "http" || parsed->scheme == "https";
    if (!web || !parsed->host || parsed->host->empty() || !parsed->username.empty() || !parsed->password.empty() ||
        has_space_or_control(trimmed) || trimmed.find('\\') != std::string_view::npos)
        throw commands::UserError("Only a valid HTTP or HTTPS external URL can be opened.");
    return std::string(trimmed);
}

void open_external_url(std::string_view url, UrlOpener& opener) {
    opener.open(validate_external_url(url));
}

} // namespace quill::core
