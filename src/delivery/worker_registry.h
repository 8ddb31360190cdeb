// The campaign worker registry: the campaigns whose sending task has started and not yet ended. It is what keeps a
// campaign from ever having two sending tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "delivery/sending_wait.h"

namespace quill::delivery {

class WorkerRegistry {
  public:
    // Check and insert in one step under the lock: true when the id was absent and is now registered (the caller
    // starts the task), false when a task for it is already registered.
    bool insert(std::int64_t campaign_id);

    // The end of a task. Under the lock, asks `runs_again` whether the campaign has been started again meanwhile:
    // if so the id stays and false is answered (the task goes on), else the id is removed and true is answered.
    // A start that raced with the ending task found the id still registered and started nothing, so the ending
    // task is the one that has to carry on. A throwing `runs_again` counts as "no". A task's wait ends with it.
    bool leave_unless_running(std::int64_t campaign_id, const std::function<bool()>& runs_again);

    // Records that the campaign's task waits; a wait already recorded keeps its start and the cause that began it,
    // and takes the wait's unwritten outcome when it holds none.
    void set_wait(std::int64_t campaign_id, SendingWait wait);
    // The campaign's wait, if its task waits.
    std::optional<SendingWait> wait_of(std::int64_t campaign_id) const;
    // Whether the campaign's wait holds a delivery's outcome still to be written.
    bool holds_outcome(std::int64_t campaign_id) const;
    // The wait's held outcome has been written; the wait itself goes on until end_wait.
    void outcome_written(std::int64_t campaign_id);
    // Ends the campaign's wait, if its task waits.
    void end_wait(std::int64_t campaign_id);

    bool contains(std::int64_t campaign_id) const;
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::unordered_set<std::int64_t> ids_;
    std::unordered_map<std::int64_t, SendingWait> waits_;
};

} // namespace quill::delivery
