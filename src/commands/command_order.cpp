#include "commands/command_order.h"

namespace quill::commands {

void CommandOrder::submit(Entry entry) {
    std::deque<Entry> ready;
    {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            lock.unlock();
            if (entry.refuse) entry.refuse();
            return;
        }
        waiting_.push_back(std::move(entry));
        ready = admit_locked();
    }
    start_all(std::move(ready));
}

void CommandOrder::finished(Access access) {
    std::deque<Entry> ready;
    {
        std::lock_guard lock(mutex_);
        if (access == Access::read) {
            --reads_running_;
        } else {
            change_running_ = false;
        }
        ready = admit_locked();
    }
    start_all(std::move(ready));
}

void CommandOrder::stop() {
    std::deque<Entry> refused;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        refused.swap(waiting_);
    }
    for (auto& entry : refused) {
        if (entry.refuse) entry.refuse();
    }
}

// Strictly from the front: a read that arrived after a waiting change waits for it, so that it sees the change,
// and a steady stream of reads can never hold a change back.
std::deque<CommandOrder::Entry> CommandOrder::admit_locked() {
    std::deque<Entry> ready;
    while (!waiting_.empty() && !change_running_) {
        Entry& next = waiting_.front();
        if (next.access == Access::change) {
            if (reads_running_ > 0) break;
            change_running_ = true;
        } else {
            ++reads_running_;
        }
        ready.push_back(std::move(next));
        waiting_.pop_front();
        if (change_running_) break;
    }
    return ready;
}

void CommandOrder::start_all(std::deque<Entry> entries) {
    for (auto& entry : entries)
        entry.start();
}

} // namespace quill::commands
