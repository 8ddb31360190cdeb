/*
 * Keeps two tables under one mutex: the ids of campaigns with a registered task, and the waits of
 * tasks that cannot record progress. An id enters through insert and leaves through
 * leave_unless_running, which drops the wait with it. In between, a wait is set, loses its outcome
 * once that is written, and ends.
 */
#include "delivery/worker_registry.h"

namespace quill::delivery {

bool WorkerRegistry::insert(std::int64_t campaign_id) {
    std::lock_guard lock(mutex_);
    return ids_.insert(campaign_id).second;
}

bool WorkerRegistry::leave_unless_running(std::int64_t campaign_id, const std::function<bool()>& runs_again) {
    std::lock_guard lock(mutex_);
    bool again = false;
    try {
        // Runs with the mutex held, so the callback must not call into this registry: the mutex is
        // not recursive.
        again = runs_again && runs_again();
    } catch (...) {
        again = false;
    }
    if (again) return false;
    ids_.erase(campaign_id);
    waits_.erase(campaign_id);
    return true;
}

void WorkerRegistry::set_wait(std::int64_t campaign_id, SendingWait wait) {
    std::lock_guard lock(mutex_);
    const auto [found, added] = waits_.try_emplace(campaign_id, std::move(wait));
    // When the key exists, try_emplace leaves its argument unmoved, so wait.outcome is still
    // intact here.
    if (!added && !found->second.outcome) found->second.outcome = std::move(wait.outcome);
}

std::optional<SendingWait> WorkerRegistry::wait_of(std::int64_t campaign_id) const {
    std::lock_guard lock(mutex_);
    const auto found = waits_.find(campaign_id);
    if (found == waits_.end()) return std::nullopt;
    return found->second;
}

bool WorkerRegistry::holds_outcome(std::int64_t campaign_id) const {
    std::lock_guard lock(mutex_);
    const auto found = waits_.find(campaign_id);
    return found != waits_.end() && found->second.outcome;
}

void WorkerRegistry::outcome_written(std::int64_t campaign_id) {
    std::lock_guard lock(mutex_);
    const auto found = waits_.find(campaign_id);
    if (found != waits_.end()) found->second.outcome = nullptr;
}

void WorkerRegistry::end_wait(std::int64_t campaign_id) {
    std::lock_guard lock(mutex_);
    waits_.erase(campaign_id);
}

bool WorkerRegistry::contains(std::int64_t campaign_id) const {
    std::lock_guard lock(mutex_);
    return ids_.contains(campaign_id);
}

std::size_t WorkerRegistry::size() const {
    std::lock_guard lock(mutex_);
    return ids_.size();
}

} // namespace quill::delivery
