// A bounded pool of threads for asynchronous commands and blocking work (network, large files). Threads are
// started as work arrives, up to the bound; beyond it, work waits its turn in arrival order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace quill::commands {

class TaskPool {
  public:
    static constexpr std::size_t kDefaultThreads = 32;

    explicit TaskPool(std::size_t max_threads = kDefaultThreads);
    // Stops the pool (see stop()).
    ~TaskPool();

    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a job. Gives false, and runs nothing, once the pool is stopping. A job still waiting when the pool
    // stops never runs; its `dropped` is called instead, so that whoever waits for it can be told.
    bool submit(std::function<void()> job, std::function<void()> dropped = {});

    // Runs `work` on the pool and waits for its value; exceptions reach the caller. Called from one of this
    // pool's own threads it runs at once, so that work nested in a job cannot starve a full pool.
    template <class F> std::invoke_result_t<F&> run(F work);

    // Asked to stop when the pool stops; long jobs may watch it.
    std::stop_token stop_token() const { return stop_source_.get_token(); }

    // Refuses new jobs, drops the waiting ones and waits for the running ones to finish. Safe to call twice;
    // must not be called from a job of this pool.
    void stop();

    bool on_pool_thread() const;
    std::size_t max_threads() const { return max_threads_; }

  private:
    struct Job {
        std::function<void()> run;
        std::function<void()> dropped;
    };

    void work_loop();

    const std::size_t max_threads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::stop_source stop_source_;
};

template <class F> std::invoke_result_t<F&> TaskPool::run(F work) {
    using Result = std::invoke_result_t<F&>;
    if (on_pool_thread()) return work();
    auto promise = std::make_shared<std::promise<Result>>();
    auto future = promise->get_future();
    auto job = [promise, work = std::move(work)]() mutable {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                promise->set_value();
            } else {
                promise->set_value(work());
            }
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    };
    auto dropped = [promise] {
        promise->set_exception(std::make_exception_ptr(std::runtime_error("the program is shutting down")));
    };
    if (!submit(std::move(job), std::move(dropped))) throw std::runtime_error("the program is shutting down");
    return future.get();
}

} // namespace quill::commands
