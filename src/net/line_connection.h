// A line-oriented client connection: TCP with per-step time-outs, optionally wrapped in TLS (implicit or
// upgraded in place), with the server's certificate chain and name always checked against the system store.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quill::net {

enum class NetErrorKind {
    Connect,  // name resolution or the TCP connect failed
    Io,       // a read or write on an open connection failed
    Closed,   // the peer closed the connection
    Tls,      // the handshake, the certificate check or a TLS record failed
    Protocol, // the peer broke the line rules (line too long, data before a handshake)
};

// Which part of opening a connection failed, for clients that word each part on its own.
enum class ConnectStage {
    None,      // not a failure of connect()
    Resolve,   // the resolver failed
    NoAddress, // the name exists but has no address
    Attempt,   // every address was tried and none connected
};

class NetError : public std::runtime_error {
  public:
    NetError(NetErrorKind kind, const std::string& what, bool timed_out = false)
        : std::runtime_error(what), kind_(kind), timed_out_(timed_out) {}
    NetError(const std::string& what, ConnectStage stage, std::string cause, bool timed_out)
        : std::runtime_error(what), kind_(NetErrorKind::Connect), timed_out_(timed_out), stage_(stage),
          cause_(std::move(cause)) {}
    NetErrorKind kind() const { return kind_; }
    bool timed_out() const { return timed_out_; }
    ConnectStage stage() const { return stage_; }
    // The reason without the "Unable to ..." context around it; the whole text when there is none.
    std::string cause() const { return cause_.empty() ? what() : cause_; }

  private:
    NetErrorKind kind_;
    bool timed_out_;
    ConnectStage stage_ = ConnectStage::None;
    std::string cause_;
};

class LineConnection {
  public:
    // Opens a TCP connection; `timeout` bounds the connect and later every read and write.
    static LineConnection connect(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout);

    LineConnection(LineConnection&&) noexcept;
    LineConnection& operator=(LineConnection&&) noexcept;
    ~LineConnection();

    // TLS handshake on the open connection, checking the chain and `host` (a name or an IP address).
    // Refused when the peer has already sent bytes that were not read: they would bypass the TLS layer.
    void start_tls(const std::string& host);

    // One line without its CR LF (a lone LF also ends a line). Lines longer than `max_length` are refused.
    std::string read_line(std::size_t max_length = 8192);
    // Exactly `count` bytes (an IMAP literal, for example); the time-out applies to each wait for more.
    std::string read_bytes(std::size_t count);
    void write_all(std::string_view data);

    bool is_tls() const;
    // True when the connected peer address is a loopback address (127.0.0.0/8 or ::1).
    bool peer_is_loopback() const;
    // The numeric address of this end of the connection ("192.0.2.10", "2001:db8::1"; an IPv4 address reached over
    // IPv6 is given as IPv4); empty when the system could not tell it.
    const std::string& local_address() const;
    void set_timeout(std::chrono::milliseconds timeout);

  private:
    struct State;
    explicit LineConnection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace quill::net
