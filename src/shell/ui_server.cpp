#include "shell/ui_server.h"

#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "commands/json_parse.h"
#include "shell/request_guard.h"
#include "shell/static_files.h"

namespace quill::shell {

namespace {

using namespace std::chrono_literals;

constexpr auto kStreamPoll = 1s;
// Comment lines keep idle streams from being closed by the browser or anything in between.
constexpr int kKeepAliveEvery = 15;

std::string json_string(std::string_view text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void set_common_headers(httplib::Response& res) {
    res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
}

void refuse(httplib::Response& res, int status, const char* text) {
    res.status = status;
    res.set_content(text, "text/plain; charset=utf-8");
}

RequestView view_of(const httplib::Request& req) {
    RequestView view;
    view.method = req.method;
    view.path = req.path;
    for (const auto& [name, value] : req.headers) {
        std::string key = name;
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        view.headers.emplace(std::move(key), value);
    }
    if (req.has_param("token")) {
        view.has_token = true;
        view.token = req.get_param_value("token");
    }
    return view;
}

std::string session_cookie(const std::string& secret) {
    std::string cookie(kSessionCookie);
    cookie.append("=").append(secret).append("; Path=/; HttpOnly; SameSite=Strict");
    return cookie;
}

// Only SO_REUSEADDR: with SO_REUSEPORT (the library's default) a second bind of a fixed port would succeed.
void socket_options(int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

struct UiServer::Impl {
    IpcDispatch dispatch;
    httplib::Server server;
    EventHub hub;
    std::string secret = make_launch_secret();
    int port = 0;
    std::thread listener;
    std::atomic<bool> stopping{false};

    bool guard(const httplib::Request& req, httplib::Response& res) {
        set_common_headers(res);
        switch (admit(view_of(req), GuardConfig{secret, port})) {
        case Admission::allowed:
            return false;
        case Admission::open_session:
            res.status = 303;
            res.set_header("Location", "/");
            res.set_header("Set-Cookie", session_cookie(secret));
            res.set_header("Cache-Control", "no-store");
            return true;
        case Admission::unauthorized:
            refuse(res, 401, "Open the address that Quillstone printed when it started.");
            return true;
        case Admission::forbidden:
            refuse(res, 403, "This request does not come from the Quillstone page.");
            return true;
        case Admission::unsupported:
            refuse(res, 415, "Commands take a JSON body (Content-Type: application/json).");
            return true;
        case Admission::bad_method:
            refuse(res, 405, "This method is not supported.");
            return true;
        }
        return true;
    }

    void serve_file(const httplib::Request& req, httplib::Response& res) {
        const EmbeddedFile* file = find_embedded_file(req.path);
        if (!file) {
            refuse(res, 404, "Not found.");
            return;
        }
        res.set_content(file->content.data(), file->content.size(), std::string(file->content_type).c_str());
        res.set_header("Cache-Control", "no-cache");
    }

    void serve_ipc(const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        const std::string name = req.matches[1];
        nlohmann::json arguments;
        try {
            arguments = commands::parse_json(req.body);
        } catch (const commands::JsonParseError& e) {
            res.status = 400;
            res.set_content(json_string(std::string("The command arguments are not valid JSON: ") + e.what()),
                            "application/json");
            return;
        }
        if (!arguments.is_object()) {
            res.status = 400;
            res.set_content(json_string("The command arguments must be one JSON object."), "application/json");
            return;
        }
        auto answer = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        auto future = answer->get_future();
        auto once = std::make_shared<std::once_flag>();
        IpcReply reply = [answer, once](bool resolved, std::string json_text) {
            std::call_once(*once, [&] { answer->set_value({resolved, std::move(json_text)}); });
        };
        if (!dispatch(name, std::move(arguments), std::move(reply))) {
            res.status = 404;
            res.set_content(json_string("Command " + name + " not found"), "application/json");
            return;
        }
        // A long command keeps this thread; stop() must still be able to end it.
        while (future.wait_for(kStreamPoll) != std::future_status::ready) {
            if (stopping) {
                refuse(res, 503, "Quillstone is shutting down.");
                return;
            }
        }
        auto [resolved, text] = future.get();
        res.status = resolved ? 200 : 400;
        res.set_content(text, "application/json");
    }

    void serve_events(httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        auto subscription = hub.subscribe();
        auto idle = std::make_shared<int>(0);
        auto started = std::make_shared<bool>(false);
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, subscription, idle, started](std::size_t, httplib::DataSink& sink) {
                if (!*started) {
                    *started = true;
                    return sink.write(": connected\n\n", 13);
                }
                if (stopping || !sink.is_writable()) return false;
                const std::optional<std::string> text = subscription->next(kStreamPoll);
                if (!text) {
                    if (++*idle < kKeepAliveEvery) return true;
                    *idle = 0;
                    return sink.write(": keep-alive\n\n", 14);
                }
                if (text->empty()) {
                    sink.done();
                    return true;
                }
                *idle = 0;
                return sink.write(text->data(), text->size());
            },
            [this, subscription](bool) { hub.unsubscribe(subscription); });
    }
};

UiServer::UiServer(IpcDispatch dispatch) : impl_(std::make_unique<Impl>()) {
    impl_->dispatch = std::move(dispatch);
    auto& server = impl_->server;
    // The library deletes the queue it is given.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_socket_options(socket_options);
    server.set_keep_alive_max_count(10000);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(1, 0);
    server.set_write_timeout(5, 0);
    server.set_payload_max_length(kMaxBody);
    // Runs after the headers and before the body is read, so a refused request never uploads anything.
    server.set_pre_routing_handler([impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        return impl->guard(req, res) ? httplib::Server::HandlerResponse::Handled
                                     : httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(R"(/ipc/([^/]+))", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->serve_ipc(req, res);
    });
    server.Get("/events",
               [impl = impl_.get()](const httplib::Request&, httplib::Response& res) { impl->serve_events(res); });
    server.Get(R"(/.*)", [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) {
        impl->serve_file(req, res);
    });
}

UiServer::~UiServer() { stop(); }

void UiServer::start(std::optional<int> preferred_port) {
    int port = -1;
    // Another program may hold the preferred port; then the page simply gets a new one.
    if (preferred_port && impl_->server.bind_to_port("127.0.0.1", *preferred_port)) port = *preferred_port;
    if (port <= 0) port = impl_->server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        throw std::runtime_error(std::string("Unable to start the user interface server: ") + std::strerror(errno));
    impl_->port = port;
    impl_->listener = std::thread([impl = impl_.get()] { impl->server.listen_after_bind(); });
    // stop() is a no-op until the listener runs; without this wait a stop right after start would leave the
    // listener blocked in accept for ever.
    while (!impl_->server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void UiServer::stop() {
    if (!impl_->listener.joinable()) return;
    impl_->stopping = true;
    impl_->hub.close_all();
    impl_->server.stop();
    impl_->listener.join();
}

int UiServer::port() const { return impl_->port; }
const std::string& UiServer::secret() const { return impl_->secret; }
std::string UiServer::address() const { return own_origin(impl_->port) + "/?token=" + impl_->secret; }
EventHub& UiServer::events() { return impl_->hub; }

}  // namespace quill::shell
