// Background mode hides the window on close. Without a tray icon nothing on screen then shows that Quillstone runs
// on, so the first such hide in a run says so in a desktop notification; with a tray icon nothing is said.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/notifier.h"

namespace quill::app {

inline constexpr std::string_view kKeepsRunningTitle = "Quillstone keeps running";
inline constexpr std::string_view kKeepsRunningBody =
    "The window is closed, but Quillstone keeps running in the background. Start Quillstone again to open it.";

// The notice in `language`, a settings code ("ms-MY", "zh-CN"; anything else reads as English).
core::Notice keeps_running_notice(std::string_view language);

class KeepsRunningNotice {
  public:
    // After the window was hidden. `language` is asked only when the notice is shown. One thread only.
    void window_hidden(bool tray_shown, core::Notifier* notifier, const std::function<std::string()>& language);

  private:
    bool told_ = false;
};

} // namespace quill::app
