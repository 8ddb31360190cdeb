// The shared application state handed to commands and background loops.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quill::commands {
class AppHandle;
}

namespace quill::delivery {
class WorkerRegistry;
class CampaignTasks;
} // namespace quill::delivery

namespace quill::inbox {
class AutoReplyPass;
}

namespace quill::core {

class TrayStatus;
class Notifier;

struct AppState {
    // The shell services (exit, events); owned by the program's entry, outlives every state copy.
    commands::AppHandle* app_handle = nullptr;
    // Every operation opens its own connection on this file.
    std::filesystem::path database_path;
    // Start time, RFC 3339 UTC with a numeric offset.
    std::string launched_at;
    // The campaign worker registry (owned by the delivery subsystem); shared by every clone of the state. Without
    // one no sending task can start.
    std::shared_ptr<delivery::WorkerRegistry> running_campaigns;
    // Sending tasks started and not yet ended; never below zero.
    std::shared_ptr<std::atomic<std::int64_t>> sending_campaign_count = std::make_shared<std::atomic<std::int64_t>>(0);
    // Where sending tasks run (delivery subsystem); shared like the registry.
    std::shared_ptr<delivery::CampaignTasks> campaign_tasks;
    // The tray icon that shows whether a campaign is sending; none without a window.
    std::shared_ptr<TrayStatus> tray;
    // Desktop notifications; none in tests that do not look at them.
    std::shared_ptr<Notifier> notifier;
    // Answers incoming mail after a synchronisation; none until the auto-reply engine is there.
    std::shared_ptr<inbox::AutoReplyPass> auto_replies;
    // The wall clock that stamps default export names; tests set one of their own so that names do not depend on
    // when the test runs.
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// A moment as RFC 3339 UTC text: fractional seconds only when not zero, with the fewest of 3, 6 or 9 digits that
// hold it exactly, and the offset written "+00:00", e.g. "2026-12-15T04:42:10.250+00:00".
inline std::string rfc3339_utc(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto seconds = floor<std::chrono::seconds>(moment);
    const auto nanos = duration_cast<nanoseconds>(moment - seconds).count();
    const std::time_t whole = system_clock::to_time_t(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[48];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    if (nanos % 1'000'000 == 0 && nanos != 0)
        length +=
            std::snprintf(text + length, sizeof text - length, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0 && nanos != 0)
        length += std::snprintf(text + length, sizeof text - length, ".%06lld", static_cast<long long>(nanos / 1'000));
    else if (nanos != 0)
        length += std::snprintf(text + length, sizeof text - length, ".%09lld", static_cast<long long>(nanos));
    return std::string(text, length) + "+00:00";
}

inline std::string rfc3339_utc_now() {
    return rfc3339_utc(std::chrono::system_clock::now());
}

inline AppState new_app_state(commands::AppHandle* app_handle, std::filesystem::path database_path) {
    AppState state;
    state.app_handle = app_handle;
    state.database_path = std::move(database_path);
    state.launched_at = rfc3339_utc_now();
    return state;
}

// A copy for a background task: the registry, the counter, the task runner, the tray and the notifier stay
// shared with the original.
inline AppState clone_app_state(const AppState& state) {
    return state;
}

} // namespace quill::core
