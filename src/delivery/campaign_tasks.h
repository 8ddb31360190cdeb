// Where campaign sending tasks run: one thread per running campaign, since a task lives as long as its campaign
// sends and would starve the shared task pool. The program stops and joins them at exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include "core/app_state.h"

namespace quill::delivery {

// One run of a campaign's sending loop: sends until the campaign is no longer running or `stop` fires. Its own
// failures are its to handle; anything that escapes is dropped.
using CampaignTaskBody =
    std::function<void(const core::AppState& state, std::int64_t campaign_id, std::stop_token stop)>;

class CampaignTasks {
  public:
    explicit CampaignTasks(CampaignTaskBody body);
    // Stops and joins every task but the calling one.
    ~CampaignTasks();
    CampaignTasks(const CampaignTasks&) = delete;
    CampaignTasks& operator=(const CampaignTasks&) = delete;

    const CampaignTaskBody& body() const { return body_; }

    // Starts `task` on a thread of its own and returns at once. Throws std::system_error when no thread can be
    // made, and std::runtime_error once stop() was called.
    void spawn(std::function<void(std::stop_token)> task);

    // Asks every task to stop and waits for them (never for the calling thread's own task). Later spawns fail.
    void stop();

  private:
    struct Running {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    void reap_finished();

    CampaignTaskBody body_;
    std::mutex mutex_;
    bool stopped_ = false;
    std::list<Running> running_;
};

} // namespace quill::delivery
