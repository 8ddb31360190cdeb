#include "shell/ui_connection.h"

#include <atomic>
#include <limits>
#include <sstream>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include "commands/json_parse.h"
#include "shell/request_guard.h"
#include "shell/static_files.h"

namespace quill::shell::detail {

namespace {

using namespace std::chrono_literals;

// Room for one full header and a little of what follows it; a body passes through in pieces of this size.
constexpr std::size_t kBufferLimit = 64u << 10;
constexpr auto kBodyTime = 60s;
constexpr auto kWriteTime = 10s;
// A refused request's client may still be sending; reading it away for a moment lets it see the answer instead
// of a reset.
constexpr auto kLingerTime = 2s;
// Comment lines keep idle streams from being closed by the browser or anything in between.
constexpr auto kKeepAliveEvery = 15s;

// Bodies up to this size are read on the I/O thread itself: it takes well under a millisecond, less than handing
// them to another thread and back.
constexpr std::size_t kParseHere = 64u << 10;

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// Boost 1.74's Beast has a string view of its own.
std::string_view std_view(beast::string_view text) {
    return {text.data(), text.size()};
}
beast::string_view beast_view(std::string_view text) {
    return {text.data(), text.size()};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The guard's view of a request: the decoded path, the headers by lower-case name, and a token in the query.
std::optional<RequestView> view_of(const http::request_header<>& request) {
    RequestView view;
    view.method = std::string(std_view(request.method_string()));
    const std::string_view target = std_view(request.target());
    const std::size_t query_at = target.find('?');
    auto path = percent_decode(target.substr(0, query_at));
    if (!path) return std::nullopt;
    view.path = std::move(*path);
    if (query_at != std::string_view::npos) {
        std::string_view query = target.substr(query_at + 1);
        while (!query.empty()) {
            const std::size_t amp = query.find('&');
            const std::string_view pair = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
            const std::size_t eq = pair.find('=');
            if (percent_decode(pair.substr(0, eq)) != "token") continue;
            view.has_token = true;
            view.token = percent_decode(eq == std::string_view::npos ? "" : pair.substr(eq + 1)).value_or("");
        }
    }
    for (const auto& field : request)
        view.headers.emplace(lower(std_view(field.name_string())), std::string(std_view(field.value())));
    return view;
}

template <class Fields> void add_security_headers(Fields& fields) {
    fields.set("Content-Security-Policy", beast_view(kContentSecurityPolicy));
    fields.set("X-Frame-Options", "DENY");
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("Referrer-Policy", "no-referrer");
}

struct Refusal {
    http::status status;
    std::string_view sentence;
};

Refusal refusal_of(Admission admission) {
    switch (admission) {
    case Admission::unauthorized:
        return {http::status::unauthorized, "Open the address that Quillstone printed when it started."};
    case Admission::forbidden:
        return {http::status::forbidden, "This request does not come from the Quillstone page."};
    case Admission::unsupported:
        return {http::status::unsupported_media_type,
                "Commands take a plain JSON body (Content-Type: application/json, no Content-Encoding)."};
    case Admission::bad_method:
        return {http::status::method_not_allowed, "This method is not supported."};
    case Admission::length_required:
        return {http::status::length_required, "A request body needs a Content-Length."};
    case Admission::too_large:
        return {http::status::payload_too_large, "The request body is too large."};
    case Admission::bad_request:
    case Admission::allowed:
        break;
    }
    return {http::status::bad_request, "The request is malformed."};
}

http::status status_of(commands::ReplyStatus status) {
    switch (status) {
    case commands::ReplyStatus::success:
        return http::status::ok;
    case commands::ReplyStatus::failure:
        return http::status::bad_request;
    case commands::ReplyStatus::not_found:
        return http::status::not_found;
    }
    return http::status::internal_server_error;
}

bool expects_continue(const http::request_header<>& request) {
    return lower(std_view(request[http::field::expect])) == "100-continue";
}

} // namespace

Connection::Connection(tcp::socket socket, ServerCore& core)
    : core_(core), stream_(std::move(socket)), buffer_(kBufferLimit), since_(std::chrono::steady_clock::now()),
      keep_alive_timer_(core.ioc) {}

void Connection::start() {
    await_request();
}

void Connection::enter(Phase phase) {
    phase_ = phase;
    since_ = std::chrono::steady_clock::now();
}

void Connection::close() {
    if (phase_ == Phase::closed) return;
    const auto self = shared_from_this();
    phase_ = Phase::closed;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    keep_alive_timer_.cancel();
    if (subscription_) {
        core_.hub.unsubscribe(subscription_);
        subscription_.reset();
    }
    core_.forget(*this);
}

// Waiting for a request's first byte is idle time; from that byte on, the whole header has its own short time.
void Connection::await_request() {
    enter(Phase::idle);
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(UiServer::kIdleTime);
    stream_.async_read_some(buffer_.prepare(kBufferLimit),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                if (ec || self->phase_ == Phase::closed) return self->close();
                                self->buffer_.commit(n);
                                self->read_header();
                            });
}

void Connection::read_header() {
    enter(Phase::header);
    head_ = false;
    keep_alive_ = true;
    header_.emplace();
    header_->header_limit(static_cast<std::uint32_t>(UiServer::kMaxHeader));
    // The guard judges the length; the body's own parser enforces it.
    header_->body_limit(std::numeric_limits<std::uint64_t>::max());
    stream_.expires_after(UiServer::kHeaderTime);
    http::async_read_header(stream_, buffer_, *header_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

void Connection::on_header(beast::error_code ec) {
    if (phase_ == Phase::closed) return;
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return refuse(http::status::request_header_fields_too_large, "The request's headers are too large.");
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return close();
    if (ec && ec.category() == beast::http::make_error_code(http::error::bad_target).category())
        return refuse(http::status::bad_request, "The request is malformed.");
    if (ec) return close();

    const auto& request = header_->get();
    version_ = request.version();
    head_ = request.method() == http::verb::head;
    keep_alive_ = request.keep_alive();
    const std::optional<RequestView> view = view_of(request);
    if (!view) return refuse(http::status::bad_request, "The request is malformed.");
    const bool post = request.method() == http::verb::post;
    std::string name;
    if (post && view->path.starts_with("/ipc/")) name = view->path.substr(5);
    const std::uint64_t limit = UiServer::body_limit(name);
    const Admission admission = admit(*view, GuardConfig{core_.secret, core_.port, limit});
    if (admission != Admission::allowed) {
        const Refusal refusal = refusal_of(admission);
        return refuse(refusal.status, refusal.sentence);
    }
    enter(Phase::busy);
    if (!name.empty() && name.find('/') == std::string::npos) return read_body(std::move(name), limit);
    // Only a command carries a body; bytes of any other would be read as the next request.
    if (post || !header_->is_done()) return refuse(http::status::not_found, "Not found.");
    if (view->path == "/events" && !head_) return start_stream();
    serve_file(view->path);
}

void Connection::read_body(std::string name, std::uint64_t limit) {
    if (header_->is_done()) return run_command(name, std::string());
    // The client waits for this before it uploads, so a refused request never sent its body.
    if (expects_continue(header_->get())) {
        stream_.expires_after(kWriteTime);
        net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                         [self = shared_from_this(), name, limit](beast::error_code ec, std::size_t) mutable {
                             if (ec || self->phase_ == Phase::closed) return self->close();
                             self->header_->get().erase(http::field::expect);
                             self->read_body(std::move(name), limit);
                         });
        return;
    }
    body_.emplace(std::move(*header_));
    header_.reset();
    body_->body_limit(limit);
    stream_.expires_after(kBodyTime);
    http::async_read(stream_, buffer_, *body_,
                     [self = shared_from_this(), name = std::move(name)](beast::error_code ec, std::size_t) {
                         if (self->phase_ == Phase::closed) return;
                         if (ec == http::error::body_limit)
                             return self->refuse(http::status::payload_too_large, "The request body is too large.");
                         if (ec) return self->close();
                         std::string body = std::move(self->body_->get().body());
                         self->body_.reset();
                         self->run_command(name, std::move(body));
                     });
}

namespace {

// The arguments of a request, or the sentence that refuses them.
struct ReadArguments {
    nlohmann::json arguments;
    std::string refusal;
};

ReadArguments read_arguments(const std::string& body) {
    ReadArguments read;
    try {
        read.arguments = commands::parse_json(body);
    } catch (const commands::JsonParseError& e) {
        read.refusal = std::string("The command arguments are not valid JSON: ") + e.what();
        return read;
    }
    if (!read.arguments.is_object()) read.refusal = "The command arguments must be one JSON object.";
    return read;
}

} // namespace

void Connection::run_command(const std::string& name, std::string body) {
    auto answer_read = [this, &name](ReadArguments read) {
        if (!read.refusal.empty()) return answer({commands::ReplyStatus::failure, std::move(read.refusal)});
        dispatch_command(name, std::move(read.arguments));
    };
    if (body.size() <= kParseHere) return answer_read(read_arguments(body));
    // A large body is read on the parsing threads while the I/O thread serves everyone else; the command arrives
    // once its arguments are read. The body is dropped there, before the command runs on its arguments.
    auto* ioc = &core_.ioc;
    auto job = [ioc, weak = weak_from_this(), name, body = std::move(body)]() mutable {
        auto read = std::make_shared<ReadArguments>(read_arguments(body));
        body = std::string();
        net::post(*ioc, [weak, name = std::move(name), read] {
            const auto self = weak.lock();
            if (!self || self->phase_ != Phase::busy) return;
            if (!read->refusal.empty()) return self->answer({commands::ReplyStatus::failure, std::move(read->refusal)});
            self->dispatch_command(name, std::move(read->arguments));
        });
    };
    if (!core_.parsers.submit(std::move(job))) close();
}

void Connection::dispatch_command(const std::string& name, nlohmann::json arguments) {
    // The answer comes on another thread, and maybe after this connection has gone.
    auto* ioc = &core_.ioc;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    IpcReply reply = [ioc, weak = weak_from_this(), answered](commands::Reply result) {
        if (answered->exchange(true)) return;
        net::post(*ioc, [weak, result = std::move(result)]() mutable {
            if (auto self = weak.lock()) self->answer(std::move(result));
        });
    };
    try {
        core_.dispatch(name, std::move(arguments), std::move(reply));
    } catch (const std::exception& e) {
        answer({commands::ReplyStatus::failure, "Unable to run " + name + ": " + e.what()});
    }
}

void Connection::answer(commands::Reply reply) {
    if (phase_ != Phase::busy) return;
    http::response<http::string_body> response{status_of(reply.status), version_};
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    response.body() = commands::reply_json(reply);
    send(std::move(response), keep_alive_);
}

void Connection::serve_file(const std::string& path) {
    const EmbeddedFile* file = find_embedded_file(path);
    if (!file) {
        http::response<http::string_body> missing{http::status::not_found, version_};
        missing.set(http::field::content_type, "text/plain; charset=utf-8");
        missing.body() = "Not found.";
        return send(std::move(missing), keep_alive_);
    }
    http::response<http::span_body<const char>> response{http::status::ok, version_};
    response.set(http::field::content_type, beast_view(file->content_type));
    response.set(http::field::cache_control, "no-cache");
    response.body() = {file->content.data(), file->content.size()};
    send(std::move(response), keep_alive_);
}

// Every refusal ends the connection: what the client sends after it is never read as a request.
void Connection::refuse(http::status status, std::string_view sentence) {
    enter(Phase::busy);
    header_.reset();
    body_.reset();
    http::response<http::string_body> response{status, version_};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = std::string(sentence);
    send(std::move(response), false);
}

template <class Body> void Connection::send(http::response<Body>&& response, bool keep_alive) {
    add_security_headers(response);
    response.keep_alive(keep_alive);
    response.prepare_payload();
    auto done = [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
        if (ec || self->phase_ == Phase::closed) return self->close();
        if (keep_alive)
            self->await_request();
        else
            self->linger();
    };
    stream_.expires_after(kWriteTime);
    if (head_) {
        auto bare = std::make_shared<http::response<http::empty_body>>(std::move(response.base()));
        http::async_write(stream_, *bare, [bare, done](beast::error_code ec, std::size_t n) { done(ec, n); });
        return;
    }
    auto owned = std::make_shared<http::response<Body>>(std::move(response));
    http::async_write(stream_, *owned, [owned, done](beast::error_code ec, std::size_t n) { done(ec, n); });
}

void Connection::linger() {
    enter(Phase::lingering);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.clear();
    buffer_.shrink_to_fit();
    stream_.expires_after(kLingerTime);
    discard();
}

void Connection::discard() {
    stream_.async_read_some(net::buffer(discard_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec || self->phase_ == Phase::closed) return self->close();
        self->discard();
    });
}

void Connection::start_stream() {
    enter(Phase::streaming);
    header_.reset();
    auto* ioc = &core_.ioc;
    subscription_ = core_.hub.subscribe([ioc, weak = weak_from_this()] {
        net::post(*ioc, [weak] {
            if (auto self = weak.lock()) self->pump_stream();
        });
    });
    core_.add_stream(shared_from_this());
    if (phase_ != Phase::streaming) return;

    // No length: the stream's body ends when the connection does.
    http::response<http::empty_body> response{http::status::ok, version_};
    add_security_headers(response);
    response.set(http::field::content_type, "text/event-stream");
    response.set(http::field::cache_control, "no-store");
    response.keep_alive(false);
    std::ostringstream header;
    header << response.base();
    outbox_ = header.str() + ": connected\n\n";
    watch_stream_peer();
    schedule_keep_alive();
    pump_stream();
}

// One write at a time; events wait in the hub's bounded queue meanwhile, so a slow reader cannot grow this one.
void Connection::pump_stream() {
    if (phase_ != Phase::streaming || writing_) return;
    std::string text = std::move(outbox_);
    outbox_.clear();
    if (std::optional<std::string> events = subscription_->next(0ms)) {
        if (events->empty() && subscription_->closed()) return close();
        text += *events;
    }
    if (text.empty()) return;
    sending_ = std::move(text);
    writing_ = true;
    stream_.expires_after(kWriteTime);
    net::async_write(stream_, net::buffer(sending_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->close();
        self->pump_stream();
    });
}

// The reader sends nothing more; its leaving shows as the end of its side.
void Connection::watch_stream_peer() {
    stream_.socket().async_read_some(net::buffer(discard_),
                                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                         if (ec || self->phase_ != Phase::streaming) return self->close();
                                         self->watch_stream_peer();
                                     });
}

void Connection::schedule_keep_alive() {
    keep_alive_timer_.expires_after(kKeepAliveEvery);
    keep_alive_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->phase_ != Phase::streaming) return;
        if (!self->writing_ && self->outbox_.empty()) self->outbox_ = ": keep-alive\n\n";
        self->pump_stream();
        self->schedule_keep_alive();
    });
}

} // namespace quill::shell::detail
