#include "commands/task_pool.h"

namespace quill::commands {

namespace {
// The pool whose worker runs on this thread, if any.
thread_local const TaskPool* current_pool = nullptr;
} // namespace

TaskPool::TaskPool(std::size_t max_threads) : max_threads_(max_threads == 0 ? 1 : max_threads) {}

TaskPool::~TaskPool() {
    stop();
}

bool TaskPool::submit(std::function<void()> job, std::function<void()> dropped) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    queue_.push_back(Job{std::move(job), std::move(dropped)});
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
        try {
            threads_.emplace_back([this] { work_loop(); });
        } catch (...) {
            // Without any thread the job would wait forever; with some, it waits for one of them.
            if (threads_.empty()) {
                queue_.pop_back();
                throw;
            }
        }
    }
    wake_.notify_one();
    return true;
}

bool TaskPool::on_pool_thread() const {
    return current_pool == this;
}

void TaskPool::work_loop() {
    current_pool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_) return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            job.run();
        } catch (...) {
            // A job answers its own failures; one that escapes must not take the pool down with it.
        }
        job = {};
        lock.lock();
    }
}

void TaskPool::stop() {
    if (on_pool_thread()) throw std::logic_error("a task pool cannot be stopped from one of its own jobs");
    std::deque<Job> waiting;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting.swap(queue_);
        threads.swap(threads_);
    }
    stop_source_.request_stop();
    wake_.notify_all();
    for (auto& job : waiting) {
        if (!job.dropped) continue;
        try {
            job.dropped();
        } catch (...) {
            // Telling a waiter is best effort while the program ends.
        }
    }
    for (auto& thread : threads)
        thread.join();
}

} // namespace quill::commands
