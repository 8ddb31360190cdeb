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
        again = runs_again && runs_again();
    } catch (...) {
        again = false;
    }
    if (again) return false;
    ids_.erase(campaign_id);
    return true;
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
