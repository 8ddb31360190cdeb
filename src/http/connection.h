// One connection of a local HTTP server: the bounded read of each request's line and headers, a body under a size
// and a time limit, answers, keep-alive and the lingering close. What a request means is the server's own: it
// derives from Connection and answers in on_request(). Everything here runs on the server's I/O thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace quill::http {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = net::ip::tcp;

// Boost 1.74's Beast has a string view of its own.
inline std::string_view std_view(beast::string_view text) {
    return {text.data(), text.size()};
}
inline beast::string_view beast_view(std::string_view text) {
    return {text.data(), text.size()};
}

class ServerCore;

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    // In the order in which a full server closes them to make room: lingering ones are already leaving, idle ones
    // serve nobody, and a header still arriving is the next best.
    enum class Phase { lingering, idle, header, busy, streaming, closed };

    Connection(tcp::socket socket, ServerCore& core);
    virtual ~Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    void close();
    Phase phase() const { return phase_; }
    std::chrono::steady_clock::time_point since() const { return since_; }

    std::list<std::shared_ptr<Connection>>::iterator place;

  protected:
    // A request's line and headers are in header(); the server answers it, reads its body or refuses it.
    virtual void on_request() = 0;
    // The line and headers could not be read: past the header limit (too_large) or malformed.
    virtual void on_bad_header(bool too_large) = 0;
    // The connection has closed; drop what it held beyond the socket.
    virtual void on_close() {}
    // Headers every answer of this server carries.
    virtual void decorate(bhttp::fields&) {}

    bhttp::request_header<>& header() { return header_->get(); }
    // The request has no body, or all of it has arrived with the headers.
    bool body_done() const { return header_->is_done(); }
    void enter(Phase phase);
    // Reads the body of the current request: at most `limit` bytes, all of it within `time`. `done` gets
    // bhttp::error::body_limit for a longer body, beast::error::timeout for a late one, or any read failure.
    // "Expect: 100-continue" is answered first, so a client that waits for it sends nothing before this call.
    void read_body(std::uint64_t limit, std::chrono::seconds time,
                   std::function<void(beast::error_code, std::string)> done);
    // Writes an answer; with keep_alive the connection then waits for the next request, else it lingers and closes.
    template <class Body> void send(bhttp::response<Body>&& response, bool keep_alive);
    // Drops the request being read, so that a refusal can be sent in its place.
    void drop_request();
    // A refused request's client may still be sending; reading it away for a moment lets it see the answer
    // instead of a reset.
    void linger();

    ServerCore& core_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::array<char, 16384> discard_{};
    unsigned version_ = 11;
    bool head_ = false;
    bool keep_alive_ = true;

  private:
    void await_request();
    void read_header();
    void on_header(beast::error_code ec);
    void finish_send(beast::error_code ec, bool keep_alive);
    void discard();

    std::optional<bhttp::request_parser<bhttp::empty_body>> header_;
    std::optional<bhttp::request_parser<bhttp::string_body>> body_;
    net::steady_timer body_timer_;
    bool body_late_ = false;
    Phase phase_ = Phase::idle;
    std::chrono::steady_clock::time_point since_;
};

inline constexpr std::chrono::seconds kWriteTime{10};

template <class Body> void Connection::send(bhttp::response<Body>&& response, bool keep_alive) {
    decorate(response.base());
    response.keep_alive(keep_alive);
    response.prepare_payload();
    stream_.expires_after(kWriteTime);
    auto done = [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
        self->finish_send(ec, keep_alive);
    };
    if (head_) {
        auto bare = std::make_shared<bhttp::response<bhttp::empty_body>>(std::move(response.base()));
        bhttp::async_write(stream_, *bare, [bare, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        return;
    }
    auto owned = std::make_shared<bhttp::response<Body>>(std::move(response));
    bhttp::async_write(stream_, *owned, [owned, done](beast::error_code ec, std::size_t n) { done(ec, n); });
}

} // namespace quill::http
