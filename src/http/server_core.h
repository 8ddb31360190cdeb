// What every connection of one local HTTP server shares: the I/O context, the listener and the bounded list of
// open connections. A server derives from it to make its own kind of connection. The io_context's thread is the
// only one that touches the list.
#pragma once

#include <chrono>
#include <cstddef>
#include <list>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "http/connection.h"

namespace quill::http {

// The bounds that keep any local process from stalling a server or growing it.
struct Limits {
    std::size_t max_header = 16u << 10;  // request line and headers together
    std::chrono::seconds header_time{5}; // from a request's first byte to its last header
    std::chrono::seconds idle_time{10};  // a kept-alive connection waiting for its next request
    std::size_t max_connections = 512;   // past it the oldest idle connection closes
};

class ServerCore {
  public:
    explicit ServerCore(Limits server_limits) : limits(server_limits) {}
    virtual ~ServerCore() = default;
    ServerCore(const ServerCore&) = delete;
    ServerCore& operator=(const ServerCore&) = delete;

    // First, so that it goes last: handlers still queued in it hold connections, whose sockets need it.
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    const Limits limits;
    bool stopping = false;
    std::list<std::shared_ptr<Connection>> connections;

    // Accepts connections until shutdown().
    void accept();
    void forget(Connection& connection);
    // Ends the listener and every connection.
    virtual void shutdown();

  protected:
    virtual std::shared_ptr<Connection> make_connection(tcp::socket socket) = 0;

  private:
    void take(tcp::socket socket);
    // Closes the oldest connection that serves nobody right now; false when every one is busy.
    bool make_room();

    net::steady_timer accept_pause_{ioc};
};

// Binds and listens on 127.0.0.1:port (0: a port the system picks) with SO_REUSEADDR only: with SO_REUSEPORT a
// second bind of a fixed port would succeed. False, with the acceptor closed and `ec` set, when it cannot.
bool listen_on_loopback(tcp::acceptor& acceptor, unsigned short port, beast::error_code& ec);

} // namespace quill::http
