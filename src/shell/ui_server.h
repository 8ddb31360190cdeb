// The UI server: the front end's files, POST /ipc/<command> and GET /events, on 127.0.0.1 only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "shell/event_hub.h"

namespace quill::shell {

// Answers one command call exactly once: resolved with a JSON text, or rejected with a JSON text (a string
// holding the user-facing sentence).
using IpcReply = std::function<void(bool resolved, std::string json_text)>;

// Hands a call to the dispatcher. Returns false for a name it does not know, and then never calls `reply`.
using IpcDispatch = std::function<bool(const std::string& name, nlohmann::json arguments, IpcReply reply)>;

class UiServer {
  public:
    // Largest request body accepted; command arguments carry base64 attachments.
    static constexpr std::size_t kMaxBody = 64u << 20;
    static constexpr int kThreads = 32;

    explicit UiServer(IpcDispatch dispatch);
    ~UiServer();
    UiServer(const UiServer&) = delete;
    UiServer& operator=(const UiServer&) = delete;

    // Binds 127.0.0.1 on the preferred port when it is given and free, else on a port the system picks, and
    // starts serving; throws std::runtime_error with an "Unable to start the user interface server: ..." sentence.
    void start(std::optional<int> preferred_port = std::nullopt);
    // Ends every event stream and the listener, and waits for the serving threads.
    void stop();

    int port() const;
    const std::string& secret() const;
    // The address that opens the page: http://127.0.0.1:<port>/?token=<secret>
    std::string address() const;
    EventHub& events();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quill::shell
