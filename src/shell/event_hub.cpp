/*
 * Formats an event once and copies the text into the queue of each subscriber, whose reader takes
 * it with next(). The hub's mutex guards the subscriber list, each subscription's own mutex guards
 * its queue, and where both are held the hub's is taken first. Callbacks run with the hub's mutex
 * held, so they must not call back into the hub.
 */
#include "shell/event_hub.h"

#include <algorithm>

namespace quill::shell {

std::string format_sse_event(std::string_view name, std::string_view payload_json) {
    std::string out = "event: ";
    out.append(name);
    out += '\n';
    // A data line may not hold a line break; a multi-line payload becomes several data lines, joined again by
    // the reader.
    std::size_t start = 0;
    // The payload "a\nb" gives "data: a" and "data: b"; an empty payload still gives one empty
    // data line.
    while (true) {
        const std::size_t end = payload_json.find('\n', start);
        out += "data: ";
        out.append(payload_json.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        out += '\n';
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    out += '\n';
    return out;
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
    // Queued text goes out before the end is reported, so a closed subscription still delivers
    // what it held.
    if (queue_.empty()) {
        if (closed_) return std::string();
        return std::nullopt;
    }
    std::string text;
    while (!queue_.empty()) {
        text += queue_.front();
        queue_.pop_front();
    }
    return text;
}

bool EventHub::Subscription::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::shared_ptr<EventHub::Subscription> EventHub::subscribe(std::function<void()> on_ready) {
    auto subscription = std::make_shared<Subscription>();
    subscription->on_ready_ = std::move(on_ready);
    std::lock_guard lock(mutex_);
    // Checked under the lock that close_all takes, so no stream can join the list after it was
    // closed.
    if (closed_)
        subscription->closed_ = true;
    else
        subscribers_.push_back(subscription);
    return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(mutex_);
    std::erase(subscribers_, subscription);
}

void EventHub::emit(std::string_view name, std::string_view payload_json) {
    const std::string text = format_sse_event(name, payload_json);
    std::lock_guard lock(mutex_);
    for (auto it = subscribers_.begin(); it != subscribers_.end();) {
        auto& sub = **it;
        std::unique_lock sub_lock(sub.mutex_);
        // With 1024 texts waiting, this event is not queued: the stream is closed and leaves the
        // list, but its reader can still drain the queue.
        if (sub.queue_.size() >= kMaxQueued) {
            sub.closed_ = true;
            sub.ready_.notify_all();
            sub_lock.unlock();
            if (sub.on_ready_) sub.on_ready_();
            it = subscribers_.erase(it);
            continue;
        }
        sub.queue_.push_back(text);
        sub.ready_.notify_all();
        // Released before the callback, because the mutex is not recursive and a reader calling
        // next() from there would lock it again.
        sub_lock.unlock();
        if (sub.on_ready_) sub.on_ready_();
        ++it;
    }
}

void EventHub::close_all() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (auto& sub : subscribers_) {
        {
            std::lock_guard sub_lock(sub->mutex_);
            sub->closed_ = true;
            sub->ready_.notify_all();
        }
        if (sub->on_ready_) sub->on_ready_();
    }
    subscribers_.clear();
}

std::size_t EventHub::subscriber_count() const {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

} // namespace quill::shell
