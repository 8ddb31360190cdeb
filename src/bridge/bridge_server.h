// The email bridge's HTTP server (serve_email_bridge): 127.0.0.1 only, one I/O thread of its own, the protocol
// work on the program's task pool. Its connections are the shared connection core of http/ with the bridge's
// limits: headers 16 KiB within 5 s, a body of 8,192 bytes within 3 s, 10 s idle, 32 connections.
#pragma once

#include <memory>
#include <thread>

namespace quill::commands {
class TaskPool;
}

namespace quill::bridge {

struct Bridge;
class BridgeCore;

class BridgeServer {
  public:
    BridgeServer(Bridge& bridge, commands::TaskPool& pool);
    // Stops the server when it still runs.
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    // Binds 127.0.0.1:port and listens; false when the port cannot be had.
    bool bind(unsigned short port);
    unsigned short port() const;
    // Serves on its own thread until stop() or a failure of the server itself, which writes "quil.unavailable" on
    // standard error; either way it clears the Bridge's server_running as it ends. Throws std::system_error when
    // the thread cannot start.
    void start();
    // Closes the listener and every connection and waits for the thread; answers still on the pool are dropped.
    void stop();

  private:
    Bridge& bridge_;
    std::shared_ptr<BridgeCore> core_;
    std::thread io_;
};

} // namespace quill::bridge
