// The UI server's insides: the state all its connections share and what one request means (a command, an event
// stream or one of the page's files) over the connection core of http/. Everything here runs on the server's I/O
// thread; only `dispatch`, `hub` and posting to `ioc` are reached from other threads.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json_fwd.hpp>

#include "commands/task_pool.h"
#include "http/connection.h"
#include "http/server_core.h"
#include "shell/event_hub.h"
#include "shell/ui_server.h"

namespace quill::shell::detail {

namespace net = http::net;
namespace beast = http::beast;
namespace bhttp = http::bhttp;
using tcp = http::tcp;

class UiConnection;

struct UiServerCore : http::ServerCore {
    UiServerCore();

    IpcDispatch dispatch;
    EventHub hub;
    std::string secret;
    int port = 0;
    std::deque<std::weak_ptr<UiConnection>> streams;
    // Reads the arguments of large bodies, so that the I/O thread only moves bytes. Last, so that it goes first:
    // its jobs post their results to `ioc`.
    commands::TaskPool parsers{2};

    // Counts a new event stream in, ending the oldest past the limit.
    void add_stream(const std::shared_ptr<UiConnection>& connection);
    void shutdown() override;

  protected:
    std::shared_ptr<http::Connection> make_connection(tcp::socket socket) override;
};

class UiConnection : public http::Connection {
  public:
    UiConnection(tcp::socket socket, UiServerCore& core);

  private:
    void on_request() override;
    void on_bad_header(bool too_large) override;
    void on_close() override;
    void decorate(bhttp::fields& fields) override;

    std::shared_ptr<UiConnection> self() { return std::static_pointer_cast<UiConnection>(shared_from_this()); }
    std::weak_ptr<UiConnection> weak_self() { return self(); }
    void read_command(std::string name, std::uint64_t limit);
    void run_command(const std::string& name, std::string body);
    void dispatch_command(const std::string& name, nlohmann::json arguments);
    void answer(commands::Reply reply);
    void serve_file(const std::string& path);
    void refuse(bhttp::status status, std::string_view sentence);

    void start_stream();
    void pump_stream();
    void watch_stream_peer();
    void schedule_keep_alive();

    UiServerCore& ui_;
    std::shared_ptr<EventHub::Subscription> subscription_;
    std::string outbox_;
    std::string sending_;
    bool writing_ = false;
    net::steady_timer keep_alive_timer_;
};

} // namespace quill::shell::detail
