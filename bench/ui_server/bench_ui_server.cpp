// Command round trips per second on kept-alive connections: `runtime_status` through the real program (headless,
// its own temporary folders) against a minimal cpp-httplib server with TCP_NODELAY that answers the same text.
// Rounds alternate between the two so that both meet the same machine load; the figures are summed per side.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include "shell/ui_server.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Length of one round on one target. With kRounds at 4, each side's printed rate rests on four
// seconds of requests.
constexpr auto kRound = 1s;
constexpr int kRounds = 4;

struct Target {
    int port = 0;
    std::string token;
};

// The program under test: started headless, its address read from its standard output.
class Program {
  public:
    // Gives the child a home, data, config and runtime folder of its own, then blocks until its
    // standard output has shown the address with port and token. When the constructor returns, the
    // program is already known by both, so clients can be made from target() at once.
    Program() {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string and
        // holds the real folder name afterwards.
        std::string pattern = (fs::temp_directory_path() / "quill-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        home_ = pattern;
        fs::create_directories(home_ / "run");
        // The runtime folder is later passed as XDG_RUNTIME_DIR, which by its standard must be
        // accessible to the owner alone.
        fs::permissions(home_ / "run", fs::perms::owner_all);
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::setenv("HOME", home_.c_str(), 1);
            ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
            ::setenv("TMPDIR", (home_ / "run").c_str(), 1);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_ / "no-bus").string()).c_str(), 1);
            ::setenv("https_proxy", "http://127.0.0.1:9", 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            ::execl(QUILLSTONE_BINARY, QUILLSTONE_BINARY, "--headless", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // A read may end in the middle of the address, so the output is collected and searched
        // again from its start after each read. The token group demands exactly 64 digits, which
        // keeps a half-arrived token from matching.
        std::string text;
        const std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");
        std::smatch match;
        char buffer[4096];
        while (!std::regex_search(text, match, address)) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            // Zero means the child has ended, for example with 127 after a failed execl. It can be
            // seen here because the parent closed its own copy of the write end; with that copy
            // open the read would wait forever.
            if (n <= 0) throw std::runtime_error("the program printed no address");
            text.append(buffer, static_cast<std::size_t>(n));
        }
        target_ = {std::stoi(match[1]), match[2]};
        // The read end stays open until the destructor, since a later write by the program to a
        // pipe without a reader would raise SIGPIPE in it.
        out_ = out[0];
    }
    // The order matters: the program is asked to stop, then waited for, and its folders go only
    // once it no longer uses them. The error code keeps a failed removal from throwing out of a
    // destructor.
    ~Program() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        ::close(out_);
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }
    const Target& target() const { return target_; }

  private:
    fs::path home_;
    pid_t pid_ = -1;
    int out_ = -1;
    Target target_;
};

// One client: one kept-alive connection, one request at a time, the answer read to its last byte.
class Client {
  public:
    explicit Client(const Target& target) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(target.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
        int yes = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        // Built once, so the timed loop spends nothing on formatting. Content-Length 2 is the body
        // "{}", and no Connection header is needed because HTTP/1.1 keeps connections open by
        // default.
        request_ = "POST /ipc/runtime_status HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(target.port) +
                   "\r\nAuthorization: Bearer " + target.token +
                   "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    }
    ~Client() { ::close(fd_); }

    // Sends the prepared request and reads until one whole answer is in pending_. The bytes
    // already held are examined before each recv, and the end is worked out from Content-Length
    // because a kept-alive connection does not close after the body.
    void round_trip() {
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // would end the whole benchmark. A partial send also counts as a failure.
        if (::send(fd_, request_.data(), request_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request_.size()))
            throw std::runtime_error("send failed");
        std::size_t header_end = std::string::npos;
        std::size_t length = 0;
        while (true) {
            if (header_end == std::string::npos) {
                header_end = pending_.find("\r\n\r\n");
                if (header_end != std::string::npos) {
                    // The two servers may spell the header name differently, so both forms are
                    // tried. A match beyond header_end would lie in the body and is refused.
                    const std::size_t at = pending_.find("Content-Length: ");
                    const std::size_t at_lower = pending_.find("content-length: ");
                    const std::size_t field = at != std::string::npos ? at : at_lower;
                    if (field == std::string::npos || field > header_end) throw std::runtime_error("no length");
                    // 16 is the length of "Content-Length: "; stoul stops by itself at the
                    // carriage return.
                    length = std::stoul(pending_.substr(field + 16));
                    // The status code follows the nine characters of "HTTP/1.1 ", so it starts at
                    // index 9, and the first 12 characters make a readable error such as "HTTP/1.1
                    // 401".
                    if (pending_.compare(9, 3, "200") != 0)
                        throw std::runtime_error("answer " + pending_.substr(0, 12));
                }
            }
            // With header_end at 120 and a length of 300, the answer is complete at 424 bytes:
            // header, four bytes of blank line, body. Just those are erased, leaving the buffer
            // ready for the next answer.
            if (header_end != std::string::npos && pending_.size() >= header_end + 4 + length) {
                pending_.erase(0, header_end + 4 + length);
                return;
            }
            char buffer[8192];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) throw std::runtime_error("connection closed");
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

  private:
    int fd_ = -1;
    std::string request_;
    std::string pending_;
};

// Round trips completed by `clients` connections in one round.
long run_round(const Target& target, int clients) {
    std::atomic<long> total{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    // The deadline is set before the threads start, so connecting is part of the round. A round
    // trip begun before the deadline is finished and counted.
    const auto end = Clock::now() + kRound;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            // An exception leaving a thread function would terminate the process, so it is noted
            // in the flag and raised again by the calling thread.
            try {
                Client client(target);
                long count = 0;
                while (Clock::now() < end) {
                    client.round_trip();
                    ++count;
                }
                // Each thread counts locally and adds once at the end, which keeps the clients
                // from contending for the shared counter while they are timed.
                total += count;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "client failed: %s\n", e.what());
                failed = true;
            }
        });
    // All threads are joined before the throw below: they refer to local variables here, and
    // destroying a joinable std::thread terminates the program.
    for (auto& t : threads)
        t.join();
    if (failed) throw std::runtime_error("a client failed");
    return total;
}

std::string sample_answer(const Target& target) {
    httplib::Client client("127.0.0.1", target.port);
    auto res =
        client.Post("/ipc/runtime_status", {{"Authorization", "Bearer " + target.token}}, "{}", "application/json");
    if (!res || res->status != 200) throw std::runtime_error("runtime_status failed");
    return res->body;
}

} // namespace

int main() {
    try {
        Program program;
        const std::string answer = sample_answer(program.target());

        httplib::Server baseline;
        baseline.set_tcp_nodelay(true);
        // httplib closes a connection after a set number of requests, and Client does not
        // reconnect, so the limit is raised far above what a round is expected to reach.
        baseline.set_keep_alive_max_count(1000000);
        baseline.Post("/ipc/runtime_status", [&answer](const httplib::Request&, httplib::Response& res) {
            res.set_content(answer, "application/json");
        });
        // Binding comes first and separately, so the port is known before the serving thread
        // exists. The loop below then holds the clients back until the server is running.
        const int port = baseline.bind_to_any_port("127.0.0.1");
        std::thread serving([&] { baseline.listen_after_bind(); });
        while (!baseline.is_running())
            std::this_thread::sleep_for(1ms);
        // The baseline handler ignores the token; it is sent so that the requests to both sides
        // carry the same headers.
        const Target plain{port, program.target().token};

        // The UI server alone, its command answered at once on its own thread: the transport without the hop to
        // the command thread and back.
        quill::shell::UiServer transport([&answer](const std::string&, nlohmann::json, quill::shell::IpcReply reply) {
            reply({quill::commands::ReplyStatus::success, answer});
        });
        transport.start();
        const Target bare{transport.port(), transport.secret()};

        for (const int clients : {1, 16}) {
            run_round(program.target(), clients); // warm-up of both
            run_round(plain, clients);
            run_round(bare, clients);
            long ours = 0, theirs = 0, alone = 0;
            for (int round = 0; round < kRounds; ++round) {
                ours += run_round(program.target(), clients);
                theirs += run_round(plain, clients);
                alone += run_round(bare, clients);
            }
            // Rounds times round length, 4 seconds here: 40000 round trips in total would print as
            // 10000 requests/s.
            const double seconds = std::chrono::duration<double>(kRound).count() * kRounds;
            const double ours_rate = static_cast<double>(ours) / seconds;
            const double theirs_rate = static_cast<double>(theirs) / seconds;
            const double alone_rate = static_cast<double>(alone) / seconds;
            std::printf("runtime_status round trip, %2d kept-alive client%s: quillstone %.0f requests/s, "
                        "cpp-httplib with TCP_NODELAY %.0f requests/s, ratio %.2f\n",
                        clients, clients == 1 ? " " : "s", ours_rate, theirs_rate, ours_rate / theirs_rate);
            std::printf("  the UI server alone (answer on its I/O thread): %.0f requests/s, ratio %.2f\n", alone_rate,
                        alone_rate / theirs_rate);
        }
        // stop() makes listen_after_bind return, without which the join would never end.
        baseline.stop();
        serving.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_ui_server: %s\n", e.what());
        return 1;
    }
    return 0;
}
