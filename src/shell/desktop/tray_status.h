#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace quill::shell::desktop {

// The tray's tooltip while no campaign is sending, and while at least one is.
inline constexpr const char* kTrayIdleTitle = "Quillstone";
inline constexpr const char* kTraySendingTitle = "Quillstone · Sending campaign";

// What the tray icon shows about campaigns that are sending. The delivery worker reports the count after each
// change; only the desktop shell registers one (a headless program has no tray).
class TrayStatus {
  public:
    virtual ~TrayStatus() = default;
    // Any thread; never blocks and never fails: a tray that cannot be updated is left as it is.
    virtual void show_sending_count(std::int64_t count) = 0;
};

// The tray's tooltip for a count of sending campaigns.
inline std::string tray_title(std::int64_t sending_count) {
    return sending_count > 0 ? kTraySendingTitle : kTrayIdleTitle;
}

// Records the reported counts for tests of code that feeds the tray.
class RecordingTrayStatus final : public TrayStatus {
  public:
    void show_sending_count(std::int64_t count) override {
        std::lock_guard lock(mutex_);
        counts_.push_back(count);
    }
    std::vector<std::int64_t> counts() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::int64_t> counts_;
};

} // namespace quill::shell::desktop
