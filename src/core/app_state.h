// The shared application state handed to commands and background loops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace quill::commands {
class AppHandle;
}

namespace quill::delivery {
class WorkerRegistry;
}

namespace quill::core {

struct AppState {
    // The shell services (exit, events); owned by the program's entry, outlives every state copy.
    commands::AppHandle* app_handle = nullptr;
    // Every operation opens its own connection on this file.
    std::filesystem::path database_path;
    // Start time, RFC 3339 UTC.
    std::string launched_at;
    // The campaign worker registry (owned by the delivery subsystem); shared by every clone of the state.
    std::shared_ptr<delivery::WorkerRegistry> running_campaigns;
    std::shared_ptr<std::atomic<std::int64_t>> sending_campaign_count = std::make_shared<std::atomic<std::int64_t>>(0);
};

// The current time as RFC 3339 UTC text with whole seconds, e.g. "2026-12-15T04:42:10Z".
inline std::string rfc3339_utc_now() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

inline AppState new_app_state(commands::AppHandle* app_handle, std::filesystem::path database_path) {
    AppState state;
    state.app_handle = app_handle;
    state.database_path = std::move(database_path);
    state.launched_at = rfc3339_utc_now();
    return state;
}

// A copy for a background task: the registry and the counter stay shared with the original.
inline AppState clone_app_state(const AppState& state) {
    return state;
}

} // namespace quill::core
