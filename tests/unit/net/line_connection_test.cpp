/*
 * Runs the line-based client connection against real loopback sockets. A scripted peer sends its
 * bytes from a background thread, and the test reads them through LineConnection and looks at the
 * kind of NetError that ends the exchange. Whether the peer closes or stays silent after its
 * script decides between a reported close and a timeout. The peer has to outlive the reads,
 * because its destructor stops the thread.
 */
#include "net/line_connection.h"

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using quill::net::LineConnection;
using quill::net::NetError;
using quill::net::NetErrorKind;

namespace {

// A one-connection loopback peer that sends a fixed script of bytes, then either closes or stays silent.
class ScriptedPeer {
  public:
    // The socket is already listening when the constructor returns, so a test may connect at once
    // even if the thread has not reached accept yet; the connection waits in the backlog. Port 0
    // lets the system pick a free port, which getsockname then reports.
    ScriptedPeer(std::string script, bool close_after) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, script = std::move(script), close_after] {
            int fd = ::accept(listener_, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before anyone has connected.
            if (fd < 0) return;
            (void)::send(fd, script.data(), script.size(), MSG_NOSIGNAL);
            if (!close_after) {
                char c;
                // recv returns 0 once the client closes, and -1 while there is nothing to read.
                // Because it does not block, the loop also notices stop_ after about 5 ms; a
                // blocking recv could hold up the destructor's join.
                while (!stop_ && ::recv(fd, &c, 1, MSG_DONTWAIT) != 0)
                    std::this_thread::sleep_for(5ms);
            }
            ::close(fd);
        });
    }
    // The order matters: the flag ends the silent loop, the shutdown wakes a thread still waiting
    // in accept, and only after the join is the descriptor closed, so the thread cannot use a
    // number that has been given to another socket.
    ~ScriptedPeer() {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Binding to port 0 finds a free port without ever listening on it, so a connection attempt made
// right afterwards is refused instead of left waiting.
std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd); // nothing listens there any more
    return ntohs(addr.sin_port);
}

// If nothing is thrown, the test is marked as failed before Io is returned, so a caller that
// expects Io cannot pass by accident. timed_out is written only when a NetError was caught.
NetErrorKind kind_of(const std::function<void()>& f, bool* timed_out = nullptr) {
    try {
        f();
    } catch (const NetError& e) {
        if (timed_out) *timed_out = e.timed_out();
        return e.kind();
    }
    ADD_FAILURE() << "no NetError thrown";
    return NetErrorKind::Io;
}

} // namespace

TEST(LineConnection, ReadsCrlfAndLfLinesAcrossChunksThenReportsClose) {
    ScriptedPeer peer("220 one\r\n250-two\n250 three\r\n", true);
    auto conn = LineConnection::connect("127.0.0.1", peer.port(), 5s);
    EXPECT_TRUE(conn.peer_is_loopback());
    EXPECT_FALSE(conn.is_tls());
    EXPECT_EQ(conn.read_line(), "220 one");
    EXPECT_EQ(conn.read_line(), "250-two");
    EXPECT_EQ(conn.read_line(), "250 three");
    // The close is reported only after the lines that arrived before it have been read.
    EXPECT_EQ(kind_of([&] { conn.read_line(); }), NetErrorKind::Closed);
}

TEST(LineConnection, RefusesOverlongLine) {
    ScriptedPeer peer(std::string(200, 'a') + "\r\n", true);
    auto conn = LineConnection::connect("127.0.0.1", peer.port(), 5s);
    // The line has 200 characters and a proper end, so it is the limit of 100 that causes the
    // Protocol error.
    EXPECT_EQ(kind_of([&] { conn.read_line(100); }), NetErrorKind::Protocol);
}

TEST(LineConnection, SilentPeerTimesOut) {
    // Bytes without a line end do not count as a line: the read waits for the rest until the 300
    // ms given at connect run out.
    ScriptedPeer peer("220 partial line without end", false);
    auto conn = LineConnection::connect("127.0.0.1", peer.port(), 300ms);
    bool timed_out = false;
    EXPECT_EQ(kind_of([&] { conn.read_line(); }, &timed_out), NetErrorKind::Io);
    EXPECT_TRUE(timed_out);
}

TEST(LineConnection, RefusedConnectAndUnknownHost) {
    // Starts as true so that the false expected below must have come from the caught error.
    bool timed_out = true;
    EXPECT_EQ(kind_of([&] { LineConnection::connect("127.0.0.1", closed_port(), 2s); }, &timed_out),
              NetErrorKind::Connect);
    EXPECT_FALSE(timed_out);
    // The .invalid domain is reserved and does not resolve; a failed lookup has the same kind as a
    // refused connection.
    EXPECT_EQ(kind_of([&] { LineConnection::connect("no-such-host.invalid", 25, 2s); }), NetErrorKind::Connect);
}

TEST(LineConnection, TlsRefusedWhenPlaintextIsAlreadyBuffered) {
    // Bytes that arrived with the STARTTLS go-ahead must not be read later as if they came over TLS.
    ScriptedPeer peer("220 go ahead\r\n250 injected\r\n", false);
    auto conn = LineConnection::connect("127.0.0.1", peer.port(), 5s);
    // The peer sends both lines in one call, so reading the first can leave the second in the
    // connection's buffer, and that leftover is what start_tls has to notice.
    ASSERT_EQ(conn.read_line(), "220 go ahead");
    try {
        conn.start_tls("127.0.0.1");
        FAIL() << "handshake started over buffered plaintext";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetErrorKind::Tls);
        EXPECT_STREQ(e.what(), "the server sent data before the TLS handshake");
    }
}
