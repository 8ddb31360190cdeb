/*
 * Serves the page's requests on one HTTP connection. on_request puts a request through admit, then
 * takes one of three paths: a command, whose body is read, parsed and dispatched before answer
 * sends the JSON reply; the event stream, fed by a hub subscription; or an embedded file. Parsing
 * and commands may finish on other threads, so their results are posted back to the I/O context
 * and reach the connection through weak pointers. The phase decides what may still happen: a late
 * result for a connection that is not busy, or a pump for one that is not streaming, does nothing.
 */
#include "shell/ui_connection.h"

#include <atomic>
#include <sstream>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include "commands/json_parse.h"
#include "shell/request_guard.h"
#include "shell/static_files.h"

namespace quill::shell::detail {

namespace {

using namespace std::chrono_literals;
using http::beast_view;
using http::std_view;

constexpr auto kBodyTime = 60s;
// Comment lines keep idle streams from being closed by the browser or anything in between.
constexpr auto kKeepAliveEvery = 15s;

// Bodies up to this size are read on the I/O thread itself: it takes well under a millisecond, less than handing
// them to another thread and back.
constexpr std::size_t kParseHere = 64u << 10;

http::Limits ui_limits() {
    return {UiServer::kMaxHeader, UiServer::kHeaderTime, UiServer::kIdleTime, UiServer::kMaxConnections};
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes once, left to right: "%2F" becomes 2 * 16 + 15 = 47, a slash, and "%2541" becomes "%41",
// not "A". A plus sign stays a plus. An escape that is cut short or not hexadecimal gives nullopt
// for the whole text.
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
std::optional<RequestView> view_of(const bhttp::request_header<>& request) {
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
            // Names are compared after decoding, so "tok%65n" counts as a token too; a name with a
            // bad escape equals nothing and is skipped.
            if (percent_decode(pair.substr(0, eq)) != "token") continue;
            // Set even for a token with no value or a bad escape, which is then left empty; when
            // the name repeats, the last one counts.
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
    bhttp::status status;
    std::string_view sentence;
};

Refusal refusal_of(Admission admission) {
    // There is no default label, so a compiler can warn when Admission gains a value that has no
    // sentence here.
    switch (admission) {
    case Admission::unauthorized:
        return {bhttp::status::unauthorized, "Open the address that Quillstone printed when it started."};
    case Admission::forbidden:
        return {bhttp::status::forbidden, "This request does not come from the Quillstone page."};
    case Admission::unsupported:
        return {bhttp::status::unsupported_media_type,
                "Commands take a plain JSON body (Content-Type: application/json, no Content-Encoding)."};
    case Admission::bad_method:
        return {bhttp::status::method_not_allowed, "This method is not supported."};
    case Admission::length_required:
        return {bhttp::status::length_required, "A request body needs a Content-Length."};
    case Admission::too_large:
        return {bhttp::status::payload_too_large, "The request body is too large."};
    case Admission::bad_request:
    case Admission::allowed:
        break;
    }
    return {bhttp::status::bad_request, "The request is malformed."};
}

bhttp::status status_of(commands::ReplyStatus status) {
    switch (status) {
    case commands::ReplyStatus::success:
        return bhttp::status::ok;
    case commands::ReplyStatus::failure:
        return bhttp::status::bad_request;
    case commands::ReplyStatus::not_found:
        return bhttp::status::not_found;
    }
    return bhttp::status::internal_server_error;
}

// The arguments of a request, or the sentence that refuses them.
struct ReadArguments {
    nlohmann::json arguments;
    std::string refusal;
};

// Touches no connection state, since run_command also calls it on a parsing thread. Valid JSON
// that is not an object, such as [1], is refused as well.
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

UiServerCore::UiServerCore() : http::ServerCore(ui_limits()) {}

std::shared_ptr<http::Connection> UiServerCore::make_connection(tcp::socket socket) {
    return std::make_shared<UiConnection>(std::move(socket), *this);
}

// The list holds weak pointers, so it keeps no connection alive. Ended streams go first; otherwise
// they would count towards the limit and push out a live one. New streams join at the back, so the
// front is the oldest.
void UiServerCore::add_stream(const std::shared_ptr<UiConnection>& connection) {
    std::erase_if(streams, [](const std::weak_ptr<UiConnection>& weak) {
        const auto stream = weak.lock();
        return !stream || stream->phase() != http::Connection::Phase::streaming;
    });
    streams.push_back(connection);
    while (streams.size() > UiServer::kMaxStreams) {
        const auto oldest = streams.front().lock();
        streams.pop_front();
        if (oldest) oldest->close();
    }
}

void UiServerCore::shutdown() {
    stopping = true;
    hub.close_all();
    http::ServerCore::shutdown();
    streams.clear();
}

UiConnection::UiConnection(tcp::socket socket, UiServerCore& core)
    : http::Connection(std::move(socket), core), ui_(core), keep_alive_timer_(core.ioc) {}

// Cancelling completes a pending wait with an error, which ends the keep-alive cycle. A connection
// that did not become a stream has no subscription, and the reset keeps a second call from
// unsubscribing again.
void UiConnection::on_close() {
    keep_alive_timer_.cancel();
    if (subscription_) {
        ui_.hub.unsubscribe(subscription_);
        subscription_.reset();
    }
}

// start_stream calls this itself, as it writes its header text without going through send.
// X-Frame-Options repeats the policy's frame-ancestors rule for browsers that do not know the
// latter.
void UiConnection::decorate(bhttp::fields& fields) {
    fields.set("Content-Security-Policy", beast_view(kContentSecurityPolicy));
    fields.set("X-Frame-Options", "DENY");
    fields.set("X-Content-Type-Options", "nosniff");
    fields.set("Referrer-Policy", "no-referrer");
}

void UiConnection::on_bad_header(bool too_large) {
    if (too_large)
        return refuse(bhttp::status::request_header_fields_too_large, "The request's headers are too large.");
    refuse(bhttp::status::bad_request, "The request is malformed.");
}

void UiConnection::on_request() {
    const auto& request = header();
    const std::optional<RequestView> view = view_of(request);
    if (!view) return refuse(bhttp::status::bad_request, "The request is malformed.");
    const bool post = request.method() == bhttp::verb::post;
    std::string name;
    // The prefix has five characters, so "/ipc/open" gives "open". For other requests the name
    // stays empty, which the command test below relies on.
    if (post && view->path.starts_with("/ipc/")) name = view->path.substr(5);
    const std::uint64_t limit = UiServer::body_limit(name);
    const Admission admission = admit(*view, GuardConfig{ui_.secret, ui_.port, limit});
    if (admission != Admission::allowed) {
        const Refusal refusal = refusal_of(admission);
        return refuse(refusal.status, refusal.sentence);
    }
    enter(Phase::busy);
    if (!name.empty() && name.find('/') == std::string::npos) return read_command(std::move(name), limit);
    // Only a command carries a body; bytes of any other would be read as the next request.
    if (post || !body_done()) return refuse(bhttp::status::not_found, "Not found.");
    if (view->path == "/events" && !head_) return start_stream();
    serve_file(view->path);
}

void UiConnection::read_command(std::string name, std::uint64_t limit) {
    // The handler owns a shared pointer, so the connection lives until the read ends. An oversized
    // body still gets an answer; other failures close the connection without one.
    read_body(limit, kBodyTime, [self = self(), name = std::move(name)](beast::error_code ec, std::string body) {
        if (ec == bhttp::error::body_limit)
            return self->refuse(bhttp::status::payload_too_large, "The request body is too large.");
        if (ec) return self->close();
        self->run_command(name, std::move(body));
    });
}

void UiConnection::run_command(const std::string& name, std::string body) {
    auto answer_read = [this, &name](ReadArguments read) {
        if (!read.refusal.empty()) return answer({commands::ReplyStatus::failure, std::move(read.refusal)});
        dispatch_command(name, std::move(read.arguments));
    };
    if (body.size() <= kParseHere) return answer_read(read_arguments(body));
    // A large body is read on the parsing threads while the I/O thread serves everyone else; the command arrives
    // once its arguments are read. The body is dropped there, before the command runs on its arguments.
    auto* ioc = &core_.ioc;
    // The job may outlive the connection, so it owns the name and the body and holds a weak
    // pointer. The plain ioc pointer requires the I/O context to outlive queued jobs.
    auto job = [ioc, weak = weak_self(), name, body = std::move(body)]() mutable {
        auto read = std::make_shared<ReadArguments>(read_arguments(body));
        body = std::string();
        net::post(*ioc, [weak, name = std::move(name), read] {
            const auto self = weak.lock();
            // The connection may have gone or left the busy phase during the parsing; the command
            // is then not run.
            if (!self || self->phase() != Phase::busy) return;
            if (!read->refusal.empty()) return self->answer({commands::ReplyStatus::failure, std::move(read->refusal)});
            self->dispatch_command(name, std::move(read->arguments));
        });
    };
    // When the job is not accepted no answer can follow, so the connection closes instead of
    // staying busy.
    if (!ui_.parsers.submit(std::move(job))) close();
}

void UiConnection::dispatch_command(const std::string& name, nlohmann::json arguments) {
    // The answer comes on another thread, and maybe after this connection has gone.
    auto* ioc = &core_.ioc;
    // Shared by copies of the callback. exchange gives the old value, so the first caller sees
    // false and goes on, and later ones stop there.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    IpcReply reply = [ioc, weak = weak_self(), answered](commands::Reply result) {
        if (answered->exchange(true)) return;
        net::post(*ioc, [weak, result = std::move(result)]() mutable {
            if (auto self = weak.lock()) self->answer(std::move(result));
        });
    };
    try {
        ui_.dispatch(name, std::move(arguments), std::move(reply));
    } catch (const std::exception& e) {
        answer({commands::ReplyStatus::failure, "Unable to run " + name + ": " + e.what()});
    }
}

void UiConnection::answer(commands::Reply reply) {
    // A result that arrives after the connection left the busy phase is dropped, as no request is
    // waiting for it.
    if (phase() != Phase::busy) return;
    bhttp::response<bhttp::string_body> response{status_of(reply.status), version_};
    response.set(bhttp::field::content_type, "application/json");
    response.set(bhttp::field::cache_control, "no-store");
    response.body() = commands::reply_json(std::move(reply));
    send(std::move(response), keep_alive_);
}

void UiConnection::serve_file(const std::string& path) {
    const EmbeddedFile* file = find_embedded_file(path);
    if (!file) {
        bhttp::response<bhttp::string_body> missing{bhttp::status::not_found, version_};
        missing.set(bhttp::field::content_type, "text/plain; charset=utf-8");
        missing.body() = "Not found.";
        return send(std::move(missing), keep_alive_);
    }
    bhttp::response<bhttp::span_body<const char>> response{bhttp::status::ok, version_};
    response.set(bhttp::field::content_type, beast_view(file->content_type));
    // no-cache lets the browser keep the file but makes it ask again before use, so an old copy
    // does not hide a newer build's page.
    response.set(bhttp::field::cache_control, "no-cache");
    // span_body refers to the embedded bytes without copying them, so they must outlive the send.
    response.body() = {file->content.data(), file->content.size()};
    send(std::move(response), keep_alive_);
}

// Every refusal ends the connection: what the client sends after it is never read as a request.
void UiConnection::refuse(bhttp::status status, std::string_view sentence) {
    enter(Phase::busy);
    drop_request();
    bhttp::response<bhttp::string_body> response{status, version_};
    response.set(bhttp::field::content_type, "text/plain; charset=utf-8");
    response.set(bhttp::field::cache_control, "no-store");
    response.body() = std::string(sentence);
    send(std::move(response), false);
}

void UiConnection::start_stream() {
    enter(Phase::streaming);
    drop_request();
    auto* ioc = &core_.ioc;
    // The hub may signal from another thread; the post moves the pump to the I/O thread and lets
    // this function put the header into outbox_ first.
    subscription_ = ui_.hub.subscribe([ioc, weak = weak_self()] {
        net::post(*ioc, [weak] {
            if (auto self = weak.lock()) self->pump_stream();
        });
    });
    ui_.add_stream(self());
    // add_stream closes streams over the limit; nothing may be written if this one was among them.
    if (phase() != Phase::streaming) return;

    // No length: the stream's body ends when the connection does.
    bhttp::response<bhttp::empty_body> response{bhttp::status::ok, version_};
    decorate(response.base());
    response.set(bhttp::field::content_type, "text/event-stream");
    response.set(bhttp::field::cache_control, "no-store");
    response.keep_alive(false);
    std::ostringstream header;
    header << response.base();
    outbox_ = header.str() + ": connected\n\n";
    watch_stream_peer();
    schedule_keep_alive();
    pump_stream();
}

// One write at a time; events wait in the hub's bounded queue meanwhile, so a slow reader cannot grow this one.
void UiConnection::pump_stream() {
    // Returning while a write runs loses nothing: its completion calls pump_stream again and picks
    // up what has gathered.
    if (phase() != Phase::streaming || writing_) return;
    std::string text = std::move(outbox_);
    outbox_.clear();
    // A zero wait keeps the I/O thread from blocking. Empty text from a closed subscription marks
    // the end of the events, and the connection ends with it.
    if (std::optional<std::string> events = subscription_->next(0ms)) {
        if (events->empty() && subscription_->closed()) return close();
        text += *events;
    }
    if (text.empty()) return;
    // async_write just refers to the bytes, so they sit in a member until the handler runs.
    sending_ = std::move(text);
    writing_ = true;
    stream_.expires_after(http::kWriteTime);
    net::async_write(stream_, net::buffer(sending_), [self = self()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->close();
        self->pump_stream();
    });
}

// The reader sends nothing more; its leaving shows as the end of its side.
void UiConnection::watch_stream_peer() {
    // Reads on the socket beneath stream_, which carries no time-out; through stream_ the write
    // deadline could end a reader that is merely silent.
    stream_.socket().async_read_some(net::buffer(discard_), [self = self()](beast::error_code ec, std::size_t) {
        if (ec || self->phase() != Phase::streaming) return self->close();
        self->watch_stream_peer();
    });
}

void UiConnection::schedule_keep_alive() {
    keep_alive_timer_.expires_after(kKeepAliveEvery);
    keep_alive_timer_.async_wait([self = self()](beast::error_code ec) {
        if (ec || self->phase() != Phase::streaming) return;
        // A running write or waiting text already keeps the stream from being idle. Otherwise the
        // pump sends this line together with whatever events wait.
        if (!self->writing_ && self->outbox_.empty()) self->outbox_ = ": keep-alive\n\n";
        self->pump_stream();
        self->schedule_keep_alive();
    });
}

} // namespace quill::shell::detail
