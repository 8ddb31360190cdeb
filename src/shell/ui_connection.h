// The UI server's insides: the state all connections share and one connection's request cycle. Everything here
// runs on the server's I/O thread; only `dispatch`, `hub` and posting to `ioc` are reached from other threads.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <nlohmann/json_fwd.hpp>

#include "commands/task_pool.h"
#include "shell/event_hub.h"
#include "shell/ui_server.h"

namespace quill::shell::detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

class Connection;

struct ServerCore {
    // First, so that it goes last: handlers still queued in it hold connections, whose sockets need it.
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer accept_pause{ioc};
    IpcDispatch dispatch;
    EventHub hub;
    std::string secret;
    int port = 0;
    bool stopping = false;
    std::list<std::shared_ptr<Connection>> connections;
    std::deque<std::weak_ptr<Connection>> streams;
    // Reads the arguments of large bodies, so that the I/O thread only moves bytes. Last, so that it goes first:
    // its jobs post their results to `ioc`.
    commands::TaskPool parsers{2};

    void accept();
    void take(tcp::socket socket);
    // Closes the oldest connection that serves nobody right now; false when every one is busy.
    bool make_room();
    // Counts a new event stream in, ending the oldest past the limit.
    void add_stream(const std::shared_ptr<Connection>& connection);
    void forget(Connection& connection);
    void shutdown();
};

class Connection : public std::enable_shared_from_this<Connection> {
  public:
    enum class Phase { lingering, idle, header, busy, streaming, closed };

    Connection(tcp::socket socket, ServerCore& core);
    void start();
    void close();
    Phase phase() const { return phase_; }
    std::chrono::steady_clock::time_point since() const { return since_; }

    std::list<std::shared_ptr<Connection>>::iterator place;

  private:
    void enter(Phase phase);
    void await_request();
    void read_header();
    void on_header(beast::error_code ec);
    void read_body(std::string name, std::uint64_t limit);
    void run_command(const std::string& name, std::string body);
    void dispatch_command(const std::string& name, nlohmann::json arguments);
    void answer(commands::Reply reply);
    void serve_file(const std::string& path);
    void refuse(http::status status, std::string_view sentence);
    template <class Body> void send(http::response<Body>&& response, bool keep_alive);
    void linger();
    void discard();

    void start_stream();
    void pump_stream();
    void watch_stream_peer();
    void schedule_keep_alive();

    ServerCore& core_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> header_;
    std::optional<http::request_parser<http::string_body>> body_;
    std::array<char, 16384> discard_{};
    Phase phase_ = Phase::idle;
    std::chrono::steady_clock::time_point since_;
    unsigned version_ = 11;
    bool head_ = false;
    bool keep_alive_ = true;

    std::shared_ptr<EventHub::Subscription> subscription_;
    std::string outbox_;
    std::string sending_;
    bool writing_ = false;
    net::steady_timer keep_alive_timer_;
};

} // namespace quill::shell::detail
