/*
 * Opens a TCP connection and moves lines, counted bytes and writes over it, in plain text or
 * through TLS. The socket is non-blocking: each operation is tried first and then waits in poll
 * until a deadline on the steady clock. Incoming bytes, decrypted where needed, collect in one
 * buffer from which read_line and read_bytes take their share, leaving the rest for the next call.
 * Under TLS the session works only on its BIOs, and the code here carries the records between them
 * and the socket. start_tls has to come while that buffer is empty.
 */
#include "net/line_connection.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "net/tls_context.h"

namespace quill::net {

namespace {

using Clock = std::chrono::steady_clock;

// Sole owner of a socket descriptor, with -1 for none; every early return or throw closes the
// socket through it.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        // Without this check a self-move would close the descriptor and lose it.
        if (this != &o) {
            reset();
            fd_ = std::exchange(o.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

// Whole seconds are shown as such: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
std::string seconds_text(std::chrono::milliseconds timeout) {
    auto ms = timeout.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// Waits until `fd` is ready for `events`; false when the deadline passed first.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each round, so a signal or a finished slice of waiting does not
        // extend the deadline. Less than one millisecond left truncates to 0 and counts as passed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        // The cap keeps the cast to int in range; a wait of 90 s simply takes two polls.
        int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return true; // let the following call report the error
    }
}

// The resolver takes "::1", not the bracketed "[::1]" used in addresses with a port.
std::string strip_brackets(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

bool is_loopback(const sockaddr_storage& addr) {
    if (addr.ss_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (addr.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(&addr);
        if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// One connect attempt to one resolved address; the open socket or an error text.
Fd connect_one(const addrinfo* ai, Clock::time_point deadline, std::string& error, bool& timed_out) {
    // Non-blocking, so that the connect can be bounded by the deadline; close-on-exec keeps the
    // socket out of programs the process starts.
    Fd fd(::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol));
    if (fd.get() < 0) {
        error = std::strerror(errno);
        return {};
    }
    if (::connect(fd.get(), ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            return {};
        }
        if (!wait_ready(fd.get(), POLLOUT, deadline)) {
            timed_out = true;
            return {};
        }
        // Poll reports a failed connect as ready too, so only SO_ERROR tells whether the
        // connection stands.
        int so_error = 0;
        socklen_t len = sizeof so_error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &so_error, &len);
        if (so_error != 0) {
            error = std::strerror(so_error);
            return {};
        }
    }
    // Short command lines go out at once instead of being held back until earlier data is
    // acknowledged.
    int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

std::string local_address_of(int fd) {
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&local);
        return ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : "";
    }
    if (local.ss_family != AF_INET6) return {};
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&local);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
        return ::inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text) ? text : "";
    return ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) ? text : "";
}

} // namespace

// The state behind one connection; a null `ssl` means plain text. Members are destroyed in reverse
// order, so the TLS session goes before its context and the socket is closed last.
struct LineConnection::State {
    Fd fd;
    std::chrono::milliseconds timeout{30'000};
    bool loopback = false;
    std::string local_address;
    std::string peer; // "host:port" for error texts
    std::string buffer;
    detail::SslCtxPtr ctx;
    detail::SslPtr ssl;

    NetError timeout_error(const std::string& what) const {
        return NetError(NetErrorKind::Io, "timed out after " + seconds_text(timeout) + " " + what, true);
    }

    // Returns at least one byte or throws. Reading comes before the deadline check, so data that
    // has already arrived is delivered even when the time is up.
    std::size_t raw_read(char* data, std::size_t size, Clock::time_point deadline) {
        for (;;) {
            ssize_t n = ::recv(fd.get(), data, size, 0);
            if (n > 0) return static_cast<std::size_t>(n);
            if (n == 0) throw NetError(NetErrorKind::Closed, "the server closed the connection");
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                throw NetError(NetErrorKind::Io, std::string("read failed: ") + std::strerror(errno));
            if (!wait_ready(fd.get(), POLLIN, deadline)) throw timeout_error("waiting for the server");
        }
    }

    // The deadline moves on with every byte written, so a large message on a slow link is not cut off.
    void raw_write_all(std::string_view data) {
        auto deadline = Clock::now() + timeout;
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, handled below, instead of a
            // SIGPIPE that would by default end the process.
            ssize_t n = ::send(fd.get(), data.data(), data.size(), MSG_NOSIGNAL);
            if (n > 0) {
                data.remove_prefix(static_cast<std::size_t>(n));
                deadline = Clock::now() + timeout;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                if (errno == EPIPE || errno == ECONNRESET)
                    throw NetError(NetErrorKind::Closed, "the server closed the connection");
                throw NetError(NetErrorKind::Io, std::string("write failed: ") + std::strerror(errno));
            }
            if (!wait_ready(fd.get(), POLLOUT, deadline)) throw timeout_error("sending to the server");
        }
    }

    // Sends all the records the session has left in its write BIO; an empty BIO ends the loop.
    void flush_tls_output() {
        BIO* out = SSL_get_wbio(ssl.get());
        char chunk[16384];
        for (;;) {
            int n = BIO_read(out, chunk, sizeof chunk);
            if (n <= 0) return;
            raw_write_all(std::string_view(chunk, static_cast<std::size_t>(n)));
        }
    }

    // One read from the socket may bring part of a record or several; drive() repeats its call and
    // comes back here if the session needs more.
    void feed_tls_input(Clock::time_point deadline) {
        char chunk[16384];
        std::size_t n = raw_read(chunk, sizeof chunk, deadline);
        BIO_write(SSL_get_rbio(ssl.get()), chunk, static_cast<int>(n));
    }

    // A failed certificate check before the handshake is finished gives the more exact cause, so
    // it goes before the error queue. The queue is emptied then, so that the unused entries do not
    // show up in a later error.
    NetError tls_failure(const char* during) {
        long verify = SSL_get_verify_result(ssl.get());
        if (verify != X509_V_OK && !SSL_is_init_finished(ssl.get())) {
            ERR_clear_error();
            return NetError(NetErrorKind::Tls,
                            std::string("certificate verify failed: ") + X509_verify_cert_error_string(verify));
        }
        return NetError(NetErrorKind::Tls, std::string(during) + " failed: " + detail::take_ssl_error());
    }

    // Runs one TLS call until it completes, moving records between the session and the socket.
    template <class Op> int drive(Op op, Clock::time_point deadline, const char* during) {
        for (;;) {
            // SSL_get_error also looks at this thread's error queue, so an entry left by earlier
            // work would make a normal result look like a failure.
            ERR_clear_error();
            int r = op();
            int err = r > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl.get(), r);
            // Must come before any wait for input: the peer answers only what it has received, so
            // a handshake message left in the BIO would leave both sides waiting. It also runs on
            // failure, so a pending alert is sent before the throw.
            flush_tls_output();
            switch (err) {
            case SSL_ERROR_NONE:
                return r;
            case SSL_ERROR_WANT_READ:
                feed_tls_input(deadline);
                break;
            // The flush above has made room in the BIO, so the call can be repeated at once.
            case SSL_ERROR_WANT_WRITE:
                break;
            case SSL_ERROR_ZERO_RETURN:
                throw NetError(NetErrorKind::Closed, "the server closed the connection");
            default:
                throw tls_failure(during);
            }
        }
    }

    // Adds at least one byte to `buffer` or throws, so the loops in read_line and read_bytes make
    // progress on every round.
    void read_more(Clock::time_point deadline) {
        char chunk[16384];
        if (!ssl) {
            std::size_t n = raw_read(chunk, sizeof chunk, deadline);
            buffer.append(chunk, n);
            return;
        }
        int n = drive([&] { return SSL_read(ssl.get(), chunk, sizeof chunk); }, deadline, "TLS read");
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
};

// A moved-from connection has a null state; only the destructor checks for that, so it may just be
// destroyed or assigned to.
LineConnection::LineConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
LineConnection::LineConnection(LineConnection&&) noexcept = default;
LineConnection& LineConnection::operator=(LineConnection&&) noexcept = default;

LineConnection::~LineConnection() {
    // No close_notify is sent for a plain connection or one whose handshake did not finish.
    if (!state_ || !state_->ssl || !SSL_is_init_finished(state_->ssl.get())) return;
    // Best-effort close_notify; never wait for the peer on the way out.
    SSL_shutdown(state_->ssl.get());
    char chunk[4096];
    int n = BIO_read(SSL_get_wbio(state_->ssl.get()), chunk, sizeof chunk);
    if (n > 0) (void)::send(state_->fd.get(), chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
}

LineConnection LineConnection::connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
    const std::string name = strip_brackets(host);
    const std::string where = host + ":" + std::to_string(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        // These two codes mean that the name is known but has no usable address; the other codes
        // count as a failure of the resolver. EAI_AGAIN, a temporary failure, is reported with the
        // time-out flag set.
        auto stage = rc == EAI_NODATA || rc == EAI_ADDRFAMILY ? ConnectStage::NoAddress : ConnectStage::Resolve;
        throw NetError("Unable to resolve " + host + ": " + ::gai_strerror(rc), stage, ::gai_strerror(rc),
                       rc == EAI_AGAIN);
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

    // One deadline for all addresses together, counted from the end of the name resolution.
    auto deadline = Clock::now() + timeout;
    // Each failed attempt overwrites this, so the final error names the cause of the last one.
    std::string error = "no address found";
    bool timed_out = false;
    for (const addrinfo* ai = list.get(); ai; ai = ai->ai_next) {
        Fd fd = connect_one(ai, deadline, error, timed_out);
        if (fd.get() < 0) {
            // The deadline is shared, so after a time-out no time is left for the remaining
            // addresses.
            if (timed_out) break;
            continue;
        }
        auto state = std::make_unique<State>();
        state->fd = std::move(fd);
        state->timeout = timeout;
        state->peer = where;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        // If the peer address cannot be read, `loopback` stays false.
        if (::getpeername(state->fd.get(), reinterpret_cast<sockaddr*>(&peer), &len) == 0)
            state->loopback = is_loopback(peer);
        state->local_address = local_address_of(state->fd.get());
        return LineConnection(std::move(state));
    }
    if (timed_out) {
        std::string cause = "timed out after " + seconds_text(timeout);
        throw NetError("Unable to connect to " + where + ": " + cause, ConnectStage::Attempt, cause, true);
    }
    throw NetError("Unable to connect to " + where + ": " + error, ConnectStage::Attempt, error, false);
}

void LineConnection::start_tls(const std::string& host) {
    State& s = *state_;
    if (s.ssl) throw NetError(NetErrorKind::Tls, "the connection is already encrypted");
    // Bytes read before the handshake were not protected by TLS; kept in the buffer, they would
    // later be taken for decrypted data.
    if (!s.buffer.empty()) throw NetError(NetErrorKind::Tls, "the server sent data before the TLS handshake");
    s.ctx = detail::client_context();
    // From here on reads and writes go through the session, even if the handshake below throws, so
    // a failed upgrade never falls back to plain text.
    s.ssl = detail::make_client_session(s.ctx.get(), host);
    // Covers the whole handshake, not each message of it.
    auto deadline = Clock::now() + s.timeout;
    s.drive([&] { return SSL_do_handshake(s.ssl.get()); }, deadline, "TLS handshake");
}

std::string LineConnection::read_line(std::size_t max_length) {
    State& s = *state_;
    // One deadline for the whole line, so a server that sends it byte by byte cannot stretch the
    // wait.
    auto deadline = Clock::now() + s.timeout;
    std::size_t scanned = 0; // a long line arrives in many reads; look at each byte once
    for (;;) {
        auto pos = s.buffer.find('\n', scanned);
        scanned = s.buffer.size();
        if (pos != std::string::npos) {
            std::string line = s.buffer.substr(0, pos);
            s.buffer.erase(0, pos + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > max_length) throw NetError(NetErrorKind::Protocol, "the server sent a line too long");
            return line;
        }
        // The extra byte leaves room for a CR whose LF has not arrived: with a limit of 8192, a
        // buffer of 8193 bytes may still be a valid line.
        if (s.buffer.size() > max_length + 1) throw NetError(NetErrorKind::Protocol, "the server sent a line too long");
        s.read_more(deadline);
    }
}

// Takes what read_line left in the buffer first and sets a new deadline for each further read; a
// count of 0 returns at once.
std::string LineConnection::read_bytes(std::size_t count) {
    State& s = *state_;
    while (s.buffer.size() < count)
        s.read_more(Clock::now() + s.timeout);
    std::string out = s.buffer.substr(0, count);
    s.buffer.erase(0, count);
    return out;
}

void LineConnection::write_all(std::string_view data) {
    State& s = *state_;
    if (!s.ssl) {
        s.raw_write_all(data);
        return;
    }
    while (!data.empty()) {
        // SSL_write takes its length as an int, so the data goes in pieces of at most 1 MiB, each
        // with its own deadline. `data` and `chunk` stay the same while drive() repeats the call,
        // as OpenSSL requires of a repeated write.
        int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20));
        int n =
            s.drive([&] { return SSL_write(s.ssl.get(), data.data(), chunk); }, Clock::now() + s.timeout, "TLS write");
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool LineConnection::is_tls() const {
    return state_->ssl != nullptr;
}
bool LineConnection::peer_is_loopback() const {
    return state_->loopback;
}
const std::string& LineConnection::local_address() const {
    return state_->local_address;
}
// Applies from the next read or write, since each works out its deadline when it starts.
void LineConnection::set_timeout(std::chrono::milliseconds timeout) {
    state_->timeout = timeout;
}

} // namespace quill::net
