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
#include <string>
#include <unordered_set>

#include "bridge/bridge_crypto.h"
#include "bridge/secret_store.h"

namespace quill::bridge {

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
           MonotonicClock monotonic_clock = std::chrono::steady_clock::now)
        : database_path(std::move(database)), secret_store(std::move(store)), clock(std::move(monotonic_clock)) {
        request_window.window_started_at = clock();
    }
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    const std::filesystem::path database_path;
    const std::unique_ptr<BridgeSecretStore> secret_store;
    const MonotonicClock clock;
    std::atomic<bool> server_running{false};

    // The Bridge lock: bridge requests run one at a time under it, and changing the shared accounts or switching
    // sharing off takes it too. Always held through a scoped lock, so a failure never leaves it taken.
    std::mutex request_window_lock;
    RequestWindow request_window;
    // Serialises the operations of the control command.
    std::mutex command_lock;
};

} // namespace quill::bridge
