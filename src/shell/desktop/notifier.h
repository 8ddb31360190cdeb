#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quill::shell::desktop {

struct Notice {
    std::string title;
    std::string body;
};

// Desktop notifications. `notify` never blocks and never fails: without a notification service the notice is dropped.
class Notifier {
  public:
    virtual ~Notifier() = default;
    virtual void notify(const Notice& notice) = 0;
};

// Called once per notice, on the notifier's own thread, with whether the notification service accepted it.
using NoticeDone = std::function<void(bool delivered)>;

// org.freedesktop.Notifications on the session bus. Calls run on a private GLib loop thread, each with a 2 s
// time-out, so a hung notification daemon costs only that thread's wait, never the caller's.
class DbusNotifier final : public Notifier {
  public:
    explicit DbusNotifier(NoticeDone on_done = {});
    ~DbusNotifier() override;
    DbusNotifier(const DbusNotifier&) = delete;
    DbusNotifier& operator=(const DbusNotifier&) = delete;

    void notify(const Notice& notice) override;

    struct Loop;

  private:
    std::unique_ptr<Loop> loop_;
};

// Records notices for tests.
class RecordingNotifier final : public Notifier {
  public:
    void notify(const Notice& notice) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(notice);
    }
    std::vector<Notice> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Notice> notices_;
};

} // namespace quill::shell::desktop
