// Produces a sequence on a thread of its own, a fixed number of items ahead of the consumer, so that the work of
// making the next item (reading and checking a file's rows, waiting on DNS) runs beside the consumer's work on the
// current one (writing it to the database).
//
//   core::ReadAhead<Batch> batches([&]() -> std::optional<Batch> { ... std::nullopt at the end ... });
//   while (auto batch = batches.next()) write(*batch);
//
// An exception thrown by the producer reaches the consumer from next(), after the items made before it. Destroying
// the reader stops the producer after the item it is making and waits for its thread, so the producer may use
// anything that lives longer than the reader.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace quill::core {

template <class T> class ReadAhead {
  public:
    using Producer = std::function<std::optional<T>()>;

    explicit ReadAhead(Producer produce, std::size_t depth = 1)
        : produce_(std::move(produce)), depth_(depth == 0 ? 1 : depth), thread_([this] { run(); }) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    ~ReadAhead() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // The next item, or none once the producer has ended; rethrows the producer's exception in its place.
    std::optional<T> next() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
        if (!ready_.empty()) {
            std::optional<T> item(std::move(ready_.front()));
            ready_.pop_front();
            lock.unlock();
            changed_.notify_all();
            return item;
        }
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        return std::nullopt;
    }

  private:
    // The producer's next item, or none with its failure. (Assigning the producer's answer to an optional declared
    // before the try has been seen to keep the item of the round before when the producer throws, with GCC 12 at
    // -O2; initialising the optional from a function's return avoids it.)
    std::optional<T> produce(std::exception_ptr& failure) {
        try {
            return produce_();
        } catch (...) {
            failure = std::current_exception();
            return std::nullopt;
        }
    }

    void run() {
        while (true) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return ready_.size() < depth_ || stopping_; });
                if (stopping_) break;
            }
            std::exception_ptr failure;
            std::optional<T> item = produce(failure);
            std::lock_guard lock(mutex_);
            if (!item) {
                failure_ = failure;
                break;
            }
            ready_.push_back(std::move(*item));
            changed_.notify_all();
        }
        // Stopped, or the producer ended: either way the consumer finds no more.
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

    Producer produce_;
    std::size_t depth_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> ready_;
    std::exception_ptr failure_;
    bool ended_ = false;
    bool stopping_ = false;
    // Started last, once every member it uses is there.
    std::thread thread_;
};

} // namespace quill::core
