// The inbox monitor: for the life of the process, every 10 seconds and whether or not the window is shown, it
// synchronises the enabled mailboxes when any inbox work is configured, shows the new-mail notifications, tells
// the page that contacts may have changed, answers pending mail automatically and raises a notice when some
// automatic replies failed. It reports nothing else and never stops on a failure.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>

#include "core/app_state.h"
#include "inbox/imap_sync.h"

namespace quill::delivery {

inline constexpr std::chrono::milliseconds kInboxMonitorPeriod = std::chrono::seconds(10);

// What a pass runs; tests replace the synchronisation, which otherwise talks to the IMAP servers.
struct InboxMonitorSteps {
    std::function<inbox::ImapSyncOutcome(const std::filesystem::path& database)> synchronise;
    // The time by which a repeated failure of the auto-reply pass is shown once an hour; steady clock when unset.
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Waits the period, or less when stop is asked for; false when stopped.
using MonitorSleeper = std::function<bool(std::chrono::milliseconds period, std::stop_token stop)>;
bool sleep_unless_stopped(std::chrono::milliseconds period, std::stop_token stop);

// Whether an IMAP mailbox is enabled, unsubscribe monitoring is on, or some account's automatic replies are on
// in a mode other than "off". False when the database or the settings cannot be read.
bool inbox_work_configured(const std::filesystem::path& database);

// One pass; never throws. The auto-reply pass ends early, between messages, when `stop` is asked for.
void run_inbox_monitor_pass(const core::AppState& state, const InboxMonitorSteps& steps = {},
                            std::stop_token stop = {});

// Passes until stop is asked for: the first at once, each later one a period after the previous one ended.
void run_inbox_monitor(const core::AppState& state, std::stop_token stop, const MonitorSleeper& sleep,
                       const InboxMonitorSteps& steps = {});

// The monitor on a thread of its own, with its own copy of the state.
class InboxMonitor {
  public:
    explicit InboxMonitor(core::AppState state);
    // Stops and joins; a pass under way is finished first.
    ~InboxMonitor();
    InboxMonitor(const InboxMonitor&) = delete;
    InboxMonitor& operator=(const InboxMonitor&) = delete;

    void stop();

  private:
    std::jthread thread_;
};

} // namespace quill::delivery
