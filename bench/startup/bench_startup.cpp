// Starts `quillstone --headless` and times the printed address, then the page's twelve start-up commands sent
// together, each on a connection of its own, until all are answered. Also tells whether the headless process
// mapped the desktop libraries. Nothing is asserted.
//
// Usage: bench_startup QUILLSTONE DATA_HOME   (DATA_HOME holds the large file; STARTUP_BENCH_ROUNDS, 5 by default)
#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The page's start-up bulk load, in the order it issues it: command and argument object.
const std::pair<const char*, const char*> kBulkLoad[] = {
    {"runtime_status", "{}"},       {"dashboard_summary", "{}"},
    {"get_settings", "{}"},         {"list_smtp_accounts", "{}"},
    {"list_email_lists", "{}"},     {"list_campaigns", "{}"},
    {"list_suppressions", "{}"},    {"list_sender_domains", "{}"},
    {"list_signatures", "{}"},      {"list_html_templates", "{}"},
    {"list_spintax_presets", "{}"}, {"list_contact_custom_fields", "{\"includeArchived\":false}"},
};

// The address as printed: the secret in the query (older form) or in the fragment.
const std::regex kAddress(R"(http://127\.0\.0\.1:([0-9]+)/?[?#]token=([0-9a-f]{64}))");

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// mkdtemp writes the chosen name over the X's, so it needs a string it can change. The folder is
// left for the caller to remove.
fs::path make_folder(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The status code of one POST /ipc/<command>, sent with the bearer secret on a connection of its own.
int post_command(int port, const std::string& secret, const char* command, const char* body) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connection that fails gives -1, which the caller does not count as answered.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // "Connection: close" asks the server to close after its answer, which ends the reading loop
    // below. Content-Length is counted from the body: 2 for "{}".
    const std::string request =
        std::string("POST /ipc/") + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
        "\r\nAuthorization: Bearer " + secret +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(std::strlen(body)) +
        "\r\nConnection: close\r\n\r\n" + body;
    // MSG_NOSIGNAL turns a connection closed by the other side into an error here instead of a
    // signal that would end the benchmark. A partly sent request counts as failed.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    std::string answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Ends at the server's close or at an error; whatever arrived before is still examined.
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    int status = -1;
    // The minor version is skipped, so "HTTP/1.1 200 OK" gives 200. An empty or different answer
    // leaves -1.
    std::sscanf(answer.c_str(), "HTTP/1.%*d %d", &status);
    return status;
}

// Reads the kernel's list of the process's mappings, so the process must still be running; if the
// list cannot be opened the result is false.
bool maps_desktop_libraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libgtk") != std::string::npos || line.find("libwebkit") != std::string::npos) return true;
    return false;
}

// Both times count from just before the process is spawned, so to_answered includes to_address.
struct Start {
    double to_address = 0;
    double to_answered = 0;
    int answered_ok = 0;
    bool desktop_mapped = false;
};

// One full life of the program: spawn it, wait for the address on its output, send the commands in
// parallel, look at its mappings, then end it and wait for it. Only data_home outlasts the call.
Start start_once(const fs::path& binary, const fs::path& data_home) {
    // Home, config, runtime and temporary files all go to a new folder, so nothing but the data
    // folder carries over from one start to the next.
    const fs::path runtime = make_folder("quill-bench-run");
    // These strings are named because env below holds pointers into them, and they must live until
    // the spawn.
    const std::string env_home = "HOME=" + runtime.string(), env_data = "XDG_DATA_HOME=" + data_home.string(),
                      env_config = "XDG_CONFIG_HOME=" + (runtime / "config").string(),
                      env_runtime = "XDG_RUNTIME_DIR=" + runtime.string(), env_tmp = "TMPDIR=" + runtime.string(),
                      env_path = std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
    // This is the child's whole environment; apart from PATH, nothing is passed on from the
    // benchmark's own.
    const char* env[] = {env_path.c_str(),    env_home.c_str(), env_data.c_str(), env_config.c_str(),
                         env_runtime.c_str(), env_tmp.c_str(),  nullptr};
    const std::string program = binary.string();
    const char* argv[] = {program.c_str(), "--headless", nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The address is read from standard output, so that goes to the pipe, while standard error is
    // thrown away.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const auto started = Clock::now();
    const int rc =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(env));
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));

    Start result;
    std::string printed;
    std::smatch found;
    char buffer[4096];
    for (;;) {
        pollfd waiting{out[0], POLLIN, 0};
        // Sixty seconds is the limit for each wait, not for all of them together: any output
        // starts the time again.
        if (::poll(&waiting, 1, 60'000) <= 0) break;
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        // Zero means the program closed its output, for instance by exiting. This shows only
        // because the parent closed its own copy of the write end above.
        if (n <= 0) break;
        printed.append(buffer, static_cast<std::size_t>(n));
        // Searches all the text so far, since the address may arrive in parts; the pattern needs
        // all 64 hex digits, so a cut-off one does not match. found points into printed, which
        // must not change until the port and secret are copied out.
        if (std::regex_search(printed, found, kAddress)) break;
    }
    // Taken before any clean-up, so that closing the pipe does not count.
    const auto addressed = Clock::now();
    ::close(out[0]);
    // Empty after a timeout, an early exit or output without an address. The process is killed and
    // waited for before its folder is removed.
    if (found.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        fs::remove_all(runtime);
        throw std::runtime_error("the program printed no address: " + printed);
    }
    result.to_address = ms_between(started, addressed);
    const int port = std::stoi(found[1]);
    const std::string secret = found[2];

    // One slot for each client thread, so the threads write without a lock.
    std::vector<int> statuses(std::size(kBulkLoad));
    std::vector<std::thread> clients;
    // i is captured by value because it changes while the threads start; what is captured by
    // reference lives until they are joined.
    for (std::size_t i = 0; i < std::size(kBulkLoad); ++i)
        clients.emplace_back(
            [&, i] { statuses[i] = post_command(port, secret, kBulkLoad[i].first, kBulkLoad[i].second); });
    for (auto& client : clients)
        client.join();
    // The time of the slowest command, as it is taken once all the threads are joined.
    result.to_answered = ms_between(started, Clock::now());
    result.answered_ok = static_cast<int>(std::count(statuses.begin(), statuses.end(), 200));
    // Must come before the process is ended, and after the commands, so that libraries loaded
    // while answering are seen too.
    result.desktop_mapped = maps_desktop_libraries(pid);

    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Only after the wait, when the process can no longer write there.
    fs::remove_all(runtime);
    return result;
}

// Sorts its own copy and takes the upper middle for an even number: 1, 2, 3, 4 gives 3. The list
// must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Prints one row. The times are medians, the number answered is that of the last start, and the
// last column says yes if the libraries were mapped in any start. It needs at least one start.
void report(const char* label, const std::vector<Start>& starts) {
    std::vector<double> address, answered;
    bool mapped = false;
    for (const auto& s : starts) {
        address.push_back(s.to_address);
        answered.push_back(s.to_answered);
        mapped = mapped || s.desktop_mapped;
    }
    std::printf("%-26s %9.1f ms %13.1f ms %8d/12 %10s\n", label, median(address), median(answered),
                starts.back().answered_ok, mapped ? "yes" : "no");
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_startup QUILLSTONE DATA_HOME\n");
        return 2;
    }
    try {
        const fs::path binary = argv[1], large = argv[2];
        const char* rounds_text = std::getenv("STARTUP_BENCH_ROUNDS");
        // Five if the variable is unset. Text that is not a number reads as 0 and is raised to 1,
        // so the medians have at least one value.
        const int rounds = std::max(1, rounds_text ? std::atoi(rounds_text) : 5);
        std::vector<Start> fresh, empty, full;
        const fs::path empty_home = make_folder("quill-bench-empty");
        start_once(binary, empty_home); // creates the empty file; also warms the binary's pages
        start_once(binary, large);      // warms the large file's pages
        // Each round makes one start of each kind, so that a slow change in the machine's load
        // falls on all three rows alike.
        for (int i = 0; i < rounds; ++i) {
            // A new folder in each round, because the first start in a folder leaves its data
            // there and later ones would no longer be first starts.
            const fs::path new_home = make_folder("quill-bench-new");
            fresh.push_back(start_once(binary, new_home));
            fs::remove_all(new_home);
            empty.push_back(start_once(binary, empty_home));
            full.push_back(start_once(binary, large));
        }
        fs::remove_all(empty_home);
        std::printf("start-up of --headless, medians of %d interleaved starts (aim: under 100 ms to the address)\n",
                    rounds);
        std::printf("%-26s %12s %16s %11s %10s\n", "", "to address", "to 12 answered", "answered", "GTK/WebKit");
        report("new file", fresh);
        report("empty file", empty);
        report("1,000,000 contacts", full);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
