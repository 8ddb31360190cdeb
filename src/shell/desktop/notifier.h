// Desktop notifications over org.freedesktop.Notifications (core::Notifier).
#pragma once

#include <functional>
#include <memory>

#include "core/notifier.h"

namespace quill::shell::desktop {

using core::Notice;

// Called once per notice, on the notifier's own thread, with whether the notification service accepted it.
using NoticeDone = std::function<void(bool delivered)>;

// org.freedesktop.Notifications on the session bus. Calls run on a private GLib loop thread, each with a 2 s
// time-out, so a hung notification daemon costs only that thread's wait, never the caller's. The server is asked
// once for its capabilities; where it reads bodies as markup, the plain-text body is escaped for it.
class DbusNotifier final : public core::Notifier {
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

} // namespace quill::shell::desktop
