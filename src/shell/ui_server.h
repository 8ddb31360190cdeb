// The UI server: the front end's files, POST /ipc/<command> and GET /events, on 127.0.0.1 only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "commands/dispatcher.h"
#include "shell/event_hub.h"

namespace quill::shell {

// Answers one command call exactly once, on any thread.
using IpcReply = commands::Responder;

// Hands a call over and returns at once: it runs on the server's I/O thread, which serves every connection. Every
// call is answered through `reply`, an unknown name with ReplyStatus::not_found.
using IpcDispatch = std::function<void(const std::string& name, nlohmann::json arguments, IpcReply reply)>;

class UiServer {
  public:
    // The limits that keep any local process, with or without the secret, from stalling the server or growing it.
    static constexpr std::size_t kMaxHeader = 16u << 10;      // request line and headers together
    static constexpr std::uint64_t kMaxBody = 64u << 20;      // command arguments carry base64 attachments
    static constexpr std::uint64_t kMaxImportBody = 1u << 30; // a whole file of contacts, suppressions or accounts
    static constexpr std::chrono::seconds kHeaderTime{5};     // from a request's first byte to its last header
    static constexpr std::chrono::seconds kIdleTime{10};      // a kept-alive connection waiting for its next request
    static constexpr std::size_t kMaxConnections = 512;       // past it the oldest idle connection closes
    static constexpr std::size_t kMaxStreams = 16;            // past it the oldest event stream ends

    // The largest body a command's request may carry: kMaxImportBody for the commands that take a whole file to
    // import or preview, kMaxBody for every other.
    static std::uint64_t body_limit(std::string_view command);

    explicit UiServer(IpcDispatch dispatch);
    ~UiServer();
    UiServer(const UiServer&) = delete;
    UiServer& operator=(const UiServer&) = delete;

    // Binds 127.0.0.1 on the preferred port when it is given and free, else on a port the system picks, and
    // starts serving; throws std::runtime_error with an "Unable to start the user interface server: ..." sentence.
    void start(std::optional<int> preferred_port = std::nullopt);
    // Ends every connection, event stream and the listener, and waits for the I/O thread.
    void stop();

    int port() const;
    const std::string& secret() const;
    // The address that opens the page: http://127.0.0.1:<port>/#token=<secret>. The secret rides in the
    // fragment, which a browser never sends to any server.
    std::string address() const;
    EventHub& events();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace quill::shell
