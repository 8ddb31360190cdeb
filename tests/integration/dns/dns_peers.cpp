/*
 * Provides the local DNS servers that the tests send their lookups to. DnsmasqPeer starts and
 * stops an external script, reads the port from its output and later counts the queries in the log
 * left in its folder. SilentServer binds a UDP socket and never reads it, so a lookup runs into
 * its time-out. FailingServer answers from a thread of its own, turning each query into a SERVFAIL
 * reply.
 */
#include "dns_peers.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace quill::testing {

namespace {

// The exit status is dropped, so callers have to judge success by the printed text.
std::string run_script(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string out;
    std::array<char, 256> buffer{};
    // A line longer than the buffer arrives in pieces, which appending puts together again.
    while (fgets(buffer.data(), buffer.size(), pipe.get()))
        out += buffer.data();
    return out;
}

std::string quoted(const std::filesystem::path& path) {
    return "'" + path.string() + "'";
}

} // namespace

DnsmasqPeer::DnsmasqPeer() : DnsmasqPeer(RelayOptions{}) {}

DnsmasqPeer::DnsmasqPeer(const RelayOptions& relay) {
    std::string env;
    // The variables precede the command, so they apply to this one run of the script, for example
    // DNS_PEER_DELAY_MS=20 DNS_PEER_SILENT='silent.quill.test'.
    if (relay.delay_ms > 0 || !relay.silent.empty())
        env = "DNS_PEER_DELAY_MS=" + std::to_string(relay.delay_ms) + " DNS_PEER_SILENT='" + relay.silent + "' ";
    const std::string out = run_script(env + std::string(QUILL_DNS_PEER_SCRIPT) + " start " + quoted(dir_.path()) +
                                       " " + quoted(QUILL_DNS_RECORDS));
    const int port = std::atoi(out.c_str());
    // atoi gives 0 for text that is not a number, so an error message from the script ends up here
    // and is passed on in the exception.
    if (port <= 0 || port > 65535) throw std::runtime_error("the DNS peer did not start: " + out);
    port_ = static_cast<std::uint16_t>(port);
}

// Counts log lines equal to the name, case included; a log that cannot be opened counts as 0.
std::size_t DnsmasqPeer::queries_for(const std::string& name) const {
    std::ifstream log(dir_.path() / "queries.log");
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);)
        count += line == name ? 1 : 0;
    return count;
}

// Runs before dir_ is destroyed, so the script still finds the folder it was started with.
DnsmasqPeer::~DnsmasqPeer() {
    run_script(std::string(QUILL_DNS_PEER_SCRIPT) + " stop " + quoted(dir_.path()));
}

SilentServer::SilentServer() {
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in the address is 0, which lets the system pick a free one; getsockname then tells
    // which.
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    port_ = ntohs(address.sin_port);
}

SilentServer::~SilentServer() {
    if (socket_ >= 0) ::close(socket_);
}

FailingServer::FailingServer() {
    thread_ = std::thread([this] {
        std::array<unsigned char, 512> query{};
        while (!stop_) {
            pollfd ready{socket_, POLLIN, 0};
            // Waiting at most 50 ms at a time lets the loop notice stop_ even when no query comes.
            if (::poll(&ready, 1, 50) <= 0) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const auto length =
                ::recvfrom(socket_, query.data(), query.size(), 0, reinterpret_cast<sockaddr*>(&from), &size);
            // A DNS header has 12 bytes; this also skips the -1 of a failed read.
            if (length < 12) continue;
            // The id and question stay as received, so the resolver can match the reply to its
            // query.
            query[2] |= 0x80;                            // a response
            query[3] = static_cast<unsigned char>(0x02); // RCODE SERVFAIL
            ::sendto(socket_, query.data(), static_cast<std::size_t>(length), 0, reinterpret_cast<sockaddr*>(&from),
                     size);
        }
    });
}

FailingServer::~FailingServer() {
    // Must be set before join(), which would otherwise wait forever for the loop to end.
    stop_ = true;
    thread_.join();
}

} // namespace quill::testing
