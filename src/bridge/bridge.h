// The email bridge's shared state: one per process, built at set-up and shared by the server task, the request
// handlers and the control command.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <unordered_set>

#include "bridge/bridge_crypto.h"
#include "bridge/secret_store.h"

namespace quill::commands {
class TaskPool;
}

namespace quill::bridge {

class BridgeServer;

// The one address the bridge ever listens on: 127.0.0.1, this port.
inline constexpr unsigned short kBridgePort = 41873;
// HTTP requests handled at once; a request beyond them is answered "quil.busy".
inline constexpr std::ptrdiff_t kRequestPermits = 4;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// Request ids of "connect" requests whose client proof was valid, kept for as long as the secret that keyed
// them: such a request would otherwise be answered again, with the live grant's token, once its window is over.
struct ProvenConnects {
    static constexpr std::size_t kCapacity = 100'000;
    Digest secret_digest{}; // SHA-256 of the secret the ids were proven under
    std::unordered_set<std::string> request_ids;
};

// The rate window and the replay sets; touched only under Bridge::request_window_lock.
struct RequestWindow {
    std::chrono::steady_clock::time_point window_started_at;
    std::uint64_t window_request_count = 0;
    std::unordered_set<std::string> seen_request_ids;
    ProvenConnects proven_connects;
};

struct Bridge {
    Bridge(std::filesystem::path database, std::unique_ptr<BridgeSecretStore> store,
           MonotonicClock monotonic_clock = std::chrono::steady_clock::now);
    // Stops a server still running.
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    const std::filesystem::path database_path;
    const std::unique_ptr<BridgeSecretStore> secret_store;
    const MonotonicClock clock;
    std::atomic<bool> server_running{false};
    std::counting_semaphore<kRequestPermits> request_permits{kRequestPermits};

    // The Bridge lock: bridge requests run one at a time under it, and changing the shared accounts or switching
    // sharing off takes it too. Always held through a scoped lock, so a failure never leaves it taken.
    std::timed_mutex request_window_lock;
    RequestWindow request_window;
    // The running server, or none; taken with waiting, for short steps only.
    std::mutex server_task_lock;
    std::unique_ptr<BridgeServer> server_task;
    // Serialises the operations of the control command.
    std::mutex command_lock;

    // Where the server runs its protocol work: the program's task pool, set before the first start.
    commands::TaskPool* blocking_pool = nullptr;
    // 0 lets the system pick: only tests ask for it, since the bridge's clients know one port only.
    unsigned short listen_port = kBridgePort;
};

} // namespace quill::bridge
