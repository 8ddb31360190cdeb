// Recording stand-ins for what a synchronisation sets going: the page's events, desktop notices and the
// auto-reply pass, all writing to one timeline so a test can check their order.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/invocation.h"
#include "core/app_state.h"
#include "core/notifier.h"
#include "inbox/sync_command_hooks.h"

namespace quill::testing {

class Timeline {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

// "event <name> <payload>"
class TimelineApp final : public commands::AppHandle {
  public:
    explicit TimelineApp(Timeline& timeline) : timeline_(timeline) {}
    void request_exit(int) override {}
    void emit_event(std::string_view name, std::string_view payload_json) override {
        timeline_.add("event " + std::string(name) + " " + std::string(payload_json));
    }

  private:
    Timeline& timeline_;
};

// "notice <title> | <body>"
class TimelineNotifier final : public core::Notifier {
  public:
    explicit TimelineNotifier(Timeline& timeline) : timeline_(timeline) {}
    void notify(const core::Notice& notice) override { timeline_.add("notice " + notice.title + " | " + notice.body); }

  private:
    Timeline& timeline_;
};

// "auto-replies <launched_at>"; answers `failed`, or throws when `fails` is set.
class TimelineAutoReplies final : public inbox::AutoReplyPass {
  public:
    explicit TimelineAutoReplies(Timeline& timeline) : timeline_(timeline) {}
    std::uint64_t process_pending_auto_replies(const std::filesystem::path&, const std::string& launched_at,
                                               std::stop_token) override {
        timeline_.add("auto-replies " + launched_at);
        if (fails) throw std::runtime_error("the auto-reply pass failed");
        return failed;
    }
    std::uint64_t failed = 0;
    bool fails = false;

  private:
    Timeline& timeline_;
};

// Points the state's application handle, notifier and auto-reply pass at one timeline.
struct FollowUpRecorder {
    explicit FollowUpRecorder(core::AppState& state) {
        state.app_handle = &app;
        state.notifier = notifier;
        state.auto_replies = auto_replies;
        state.launched_at = "2026-12-15T08:00:00+00:00";
    }
    std::vector<std::string> entries() const { return timeline.entries(); }

    Timeline timeline;
    TimelineApp app{timeline};
    std::shared_ptr<TimelineNotifier> notifier = std::make_shared<TimelineNotifier>(timeline);
    std::shared_ptr<TimelineAutoReplies> auto_replies = std::make_shared<TimelineAutoReplies>(timeline);
};

inline constexpr const char* kContactsChangedEntry = "event quillstone-contacts-changed null";
inline constexpr const char* kAutoRepliesEntry = "auto-replies 2026-12-15T08:00:00+00:00";

} // namespace quill::testing
