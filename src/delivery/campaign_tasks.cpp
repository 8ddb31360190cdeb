#include "delivery/campaign_tasks.h"

#include <stdexcept>

namespace quill::delivery {

CampaignTasks::CampaignTasks(CampaignTaskBody body) : body_(std::move(body)) {}

CampaignTasks::~CampaignTasks() {
    stop();
}

void CampaignTasks::spawn(std::function<void(std::stop_token)> task) {
    std::lock_guard lock(mutex_);
    if (stopped_) throw std::runtime_error("the program is shutting down");
    reap_finished();
    auto done = std::make_shared<std::atomic<bool>>(false);
    running_.push_back({std::jthread([task = std::move(task), done](std::stop_token stop) mutable {
                            try {
                                task(stop);
                            } catch (...) {
                                // A detached task has no one to report to.
                            }
                            // What the task holds goes before it counts as finished, so joining it is quick.
                            task = nullptr;
                            done->store(true);
                        }),
                        done});
}

// Finished threads are joined on the next spawn, so a long-running program keeps no dead threads.
void CampaignTasks::reap_finished() {
    for (auto it = running_.begin(); it != running_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = running_.erase(it);
        } else {
            ++it;
        }
    }
}

void CampaignTasks::stop() {
    std::list<Running> stopping;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        stopping.swap(running_);
    }
    for (auto& task : stopping)
        task.thread.request_stop();
    for (auto& task : stopping) {
        // The last owner may be a task itself, ending: it cannot wait for itself.
        if (task.thread.get_id() == std::this_thread::get_id())
            task.thread.detach();
        else if (task.thread.joinable())
            task.thread.join();
    }
}

} // namespace quill::delivery
