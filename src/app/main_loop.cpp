/*
 * One mutex guards the queue and the exit code; posting and exit requests change them and wake the
 * loop, which takes work from the front.
 */
#include "app/main_loop.h"

namespace quill::app {

void MainLoop::post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    if (exit_code_) return;
    work_.push_back(std::move(work));
    wake_.notify_one();
}

void MainLoop::request_exit(int code) {
    std::lock_guard lock(mutex_);
    if (!exit_code_) exit_code_ = code;
    wake_.notify_one();
}

std::optional<int> MainLoop::exit_code() {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

int MainLoop::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return exit_code_ || !work_.empty(); });
        // Tested before the queue, so work still waiting at an exit is not run.
        if (exit_code_) return *exit_code_;
        auto work = std::move(work_.front());
        work_.pop_front();
        // Work runs unlocked, so it can itself post or request an exit without deadlock.
        lock.unlock();
        work();
        lock.lock();
    }
}

} // namespace quill::app
