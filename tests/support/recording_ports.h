// Recording doubles of the ports the domain reports to: the tray's sending count and desktop notices.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/notifier.h"
#include "core/tray_status.h"

namespace quill::testing {

// Keeps every reported count in call order, so a test can check the whole sequence and not just
// the last value.
class RecordingTrayStatus final : public core::TrayStatus {
  public:
    void show_sending_count(std::int64_t count) override {
        std::lock_guard lock(mutex_);
        counts_.push_back(count);
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads still
    // report.
    std::vector<std::int64_t> counts() const {
        std::lock_guard lock(mutex_);
        return counts_;
    }

  private:
    // Mutable because the const reader has to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::int64_t> counts_;
};

class RecordingNotifier final : public core::Notifier {
  public:
    void notify(const core::Notice& notice) override {
        std::lock_guard lock(mutex_);
        notices_.push_back(notice);
    }
    // As with the counts, the caller gets a snapshot; notices that arrive later don't appear in
    // it.
    std::vector<core::Notice> notices() const {
        std::lock_guard lock(mutex_);
        return notices_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<core::Notice> notices_;
};

} // namespace quill::testing
