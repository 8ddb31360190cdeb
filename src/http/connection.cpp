/*
 * Carries a connection through a loop of asynchronous steps: wait for a first byte, parse the
 * header, hand the request to the derived class, read a body if asked, send the answer, then wait
 * again or linger and close. The read and write handlers hold a shared pointer, so a pending
 * operation keeps the object alive, and they look for the closed phase because close() may run
 * before they do. Header and body reads share one buffer, so bytes that arrive early are kept for
 * the next step.
 */
#include "http/connection.h"

#include <limits>

#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "http/server_core.h"

namespace quill::http {

namespace {

using namespace std::chrono_literals;

// Room for one full header and a little of what follows it; a body passes through in pieces of this size.
constexpr std::size_t kBufferLimit = 64u << 10;
constexpr auto kLingerTime = 2s;
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// The expectation is compared without regard to ASCII case; an absent field gives an empty string
// and so false.
bool expects_continue(const bhttp::request_header<>& request) {
    std::string value(std_view(request[bhttp::field::expect]));
    for (char& c : value)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return value == "100-continue";
}

} // namespace

Connection::Connection(tcp::socket socket, ServerCore& core)
    : core_(core), stream_(std::move(socket)), buffer_(kBufferLimit), body_timer_(core.ioc),
      since_(std::chrono::steady_clock::now()) {}

void Connection::start() {
    await_request();
}

void Connection::enter(Phase phase) {
    phase_ = phase;
    since_ = std::chrono::steady_clock::now();
}

void Connection::close() {
    if (phase_ == Phase::closed) return;
    // Keeps the object alive to the end of this function, even if forget() releases the last other
    // reference.
    const auto self = shared_from_this();
    // Set before anything is cancelled, so handlers that run later see it and a second close()
    // returns at once.
    phase_ = Phase::closed;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    body_timer_.cancel();
    on_close();
    core_.forget(*this);
}

// Waiting for a request's first byte is idle time; from that byte on, the whole header has its own short time.
void Connection::await_request() {
    enter(Phase::idle);
    // Bytes of a next request may have arrived with the previous one; waiting for the socket could
    // then stall although a request is already here.
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(core_.limits.idle_time);
    stream_.async_read_some(buffer_.prepare(kBufferLimit),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                if (ec || self->phase_ == Phase::closed) return self->close();
                                self->buffer_.commit(n);
                                self->read_header();
                            });
}

void Connection::read_header() {
    enter(Phase::header);
    // Back to defaults, so that an answer to an unreadable header does not follow the previous
    // request's method or keep-alive.
    head_ = false;
    keep_alive_ = true;
    // A Beast parser serves a single message, so each request gets a new one.
    header_.emplace();
    header_->header_limit(static_cast<std::uint32_t>(core_.limits.max_header));
    // The server judges the length; the body's own parser enforces it.
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(core_.limits.header_time);
    bhttp::async_read_header(stream_, buffer_, *header_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void Connection::on_header(beast::error_code ec) {
    if (phase_ == Phase::closed) return;
    // Tested before the category check below, which these errors would also pass and then be
    // reported as malformed.
    if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow) return on_bad_header(true);
    if (ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message) return close();
    // Any other error of the HTTP category is a parse failure and gets an answer; socket errors
    // and timeouts just close.
    if (ec && ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category()) return on_bad_header(false);
    if (ec) return close();
    const auto& request = header_->get();
    version_ = request.version();
    head_ = request.method() == bhttp::verb::head;
    keep_alive_ = request.keep_alive();
    on_request();
}

void Connection::read_body(std::uint64_t limit, std::chrono::seconds time,
                           std::function<void(beast::error_code, std::string)> done) {
    if (header_->is_done()) return done({}, std::string());
    // The parser checks a declared length against its limit only as the headers end, when the limit was still open.
    if (const auto length = header_->content_length(); length && *length > limit)
        return done(bhttp::error::body_limit, std::string());
    // The client waits for this before it uploads, so a refused request never sent its body.
    if (expects_continue(header_->get())) {
        stream_.expires_after(kWriteTime);
        net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                         [self = shared_from_this(), limit, time, done = std::move(done)](beast::error_code ec,
                                                                                          std::size_t) mutable {
                             if (ec || self->phase_ == Phase::closed) return self->close();
                             // Without this the repeated call would find the expectation again and
                             // send another 100 Continue instead of reading.
                             self->header_->get().erase(bhttp::field::expect);
                             self->read_body(limit, time, std::move(done));
                         });
        return;
    }
    // The new parser takes over the header's parsed state. From here header_ is empty, so header()
    // and body_done() must not be used until the next request.
    body_.emplace(std::move(*header_));
    header_.reset();
    body_->body_limit(limit);
    // A timer of its own rather than the stream's, whose expiry closes the socket: a late body still gets an answer.
    stream_.expires_never();
    body_late_ = false;
    body_timer_.expires_after(time);
    // The weak pointer keeps a waiting timer from prolonging the connection's life.
    body_timer_.async_wait([weak = weak_from_this()](beast::error_code ec) {
        const auto self = weak.lock();
        if (ec || !self || self->phase_ == Phase::closed) return;
        self->body_late_ = true;
        // Cancels the pending read but leaves the socket open; the read's handler then reports the
        // lateness.
        self->stream_.cancel();
    });
    bhttp::async_read(stream_, buffer_, *body_,
                      [self = shared_from_this(), done = std::move(done)](beast::error_code ec, std::size_t) {
                          self->body_timer_.cancel();
                          if (self->phase_ == Phase::closed) return;
                          // The cancelled read ends with an abort error; the flag turns it into
                          // the timeout that the caller expects.
                          if (self->body_late_) ec = beast::error::timeout;
                          std::string body;
                          if (!ec) body = std::move(self->body_->get().body());
                          self->body_.reset();
                          done(ec, std::move(body));
                      });
}

void Connection::drop_request() {
    header_.reset();
    body_.reset();
}

void Connection::finish_send(beast::error_code ec, bool keep_alive) {
    if (ec || phase_ == Phase::closed) return close();
    if (keep_alive)
        await_request();
    else
        linger();
}

void Connection::linger() {
    enter(Phase::lingering);
    beast::error_code ignored;
    // Closes only the sending side: the client sees the end of the answer while its remaining
    // bytes can still be read.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    buffer_.shrink_to_fit();
    // Set once and not renewed by discard(), so a client that keeps sending is cut off after two
    // seconds in all.
    stream_.expires_after(kLingerTime);
    discard();
}

void Connection::discard() {
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec || self->phase_ == Phase::closed) return self->close();
        self->discard();
    });
}

} // namespace quill::http
