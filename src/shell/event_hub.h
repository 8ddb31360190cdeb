// Fans the program's events out to every open /events stream.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::shell {

// One event as written on the stream: "event: <name>" and "data: <json>" lines, a blank line after.
std::string format_sse_event(std::string_view name, std::string_view payload_json);

class EventHub {
  public:
    // An open stream's queue. A stream that falls this far behind is dropped rather than growing without end.
    static constexpr std::size_t kMaxQueued = 1024;

    class Subscription {
      public:
        // Waits up to `timeout` for queued text; none on time-out. Empty text with `closed()` true means the end.
        std::optional<std::string> next(std::chrono::milliseconds timeout);
        bool closed() const;

      private:
        friend class EventHub;
        mutable std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<std::string> queue_;
        bool closed_ = false;
        std::function<void()> on_ready_;
    };

    // `on_ready`, when given, is called (on the emitting thread, so it must only hand over, never block) after
    // text is queued or the subscription closes; the reader then takes the text with next().
    std::shared_ptr<Subscription> subscribe(std::function<void()> on_ready = {});
    void unsubscribe(const std::shared_ptr<Subscription>& subscription);
    void emit(std::string_view name, std::string_view payload_json);
    // Ends every stream; later subscriptions are closed at once.
    void close_all();
    std::size_t subscriber_count() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Subscription>> subscribers_;
    bool closed_ = false;
};

} // namespace quill::shell
