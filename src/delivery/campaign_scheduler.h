// The campaign scheduler: for the life of the process, a pass at once and then one every 5 seconds starts every
// scheduled campaign whose time has come, oldest schedule first, each in a transaction of its own that a pause,
// cancel, delete or re-schedule by the user wins over. A repeating campaign whose run has completed gets its
// delivery queue rebuilt with the recipient rules as they are now. After every pass one automatic contact-sync
// pass runs. Nothing it does is reported: a failed start is tried again at the next pass while still due.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <thread>

#include "campaigns/lifecycle/transitions.h"
#include "core/app_state.h"
#include "core/clock.h"
#include "delivery/sending_loop.h"
#include "storage/sqlite.h"

namespace quill::delivery {

inline constexpr std::chrono::milliseconds kSchedulerPeriod = std::chrono::seconds(5);
using lifecycle::kScheduleStartedDetail;

struct SchedulerSteps {
    core::Clock clock = core::system_clock();
    // One automatic contact-sync pass; its outcome is not looked at.
    std::function<void(const std::filesystem::path& database)> contact_sync;
};

// The program's steps: the system clock and the quiet contact-sync pass.
SchedulerSteps default_scheduler_steps();

// Starts the campaign if it is still scheduled: one transaction (rebuilding the queue first for a repeat run),
// then its sending task and the start notice. False when it was not started. Never throws.
bool start_scheduled_campaign(const core::AppState& state, storage::Connection& db, std::int64_t campaign_id,
                              const SchedulerSteps& steps);

// One pass; never throws.
void run_campaign_scheduler_pass(const core::AppState& state, const SchedulerSteps& steps);

// Passes until stop is asked for: the first at once, each later one a period after the previous one ended.
void run_campaign_scheduler(const core::AppState& state, std::stop_token stop, const StopSleeper& sleep,
                            const SchedulerSteps& steps);

// The scheduler on a thread of its own, with its own copy of the state.
class CampaignScheduler {
  public:
    CampaignScheduler(core::AppState state, SchedulerSteps steps);
    // Stops and joins; a pass under way is finished first.
    ~CampaignScheduler();
    CampaignScheduler(const CampaignScheduler&) = delete;
    CampaignScheduler& operator=(const CampaignScheduler&) = delete;

    void stop();

  private:
    std::jthread thread_;
};

} // namespace quill::delivery
