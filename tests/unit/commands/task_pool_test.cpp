/*
 * Checks that a TaskPool keeps to its number of threads, hands results and exceptions to the
 * waiter, and drops its queue when stopped. submit returns at once and says whether the job was
 * taken, while run waits for the result. The tests line threads up with atomics polled every
 * millisecond.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "commands/task_pool.h"

namespace quill::commands {
namespace {

using namespace std::chrono_literals;

TEST(TaskPool, RunsEveryJobWithinItsBound) {
    std::atomic<int> active{0};
    std::atomic<int> most{0};
    std::atomic<int> done{0};
    {
        TaskPool pool(3);
        for (int i = 0; i < 30; ++i)
            ASSERT_TRUE(pool.submit([&] {
                const int now = ++active;
                int seen = most;
                // Raises the maximum without a lock: a failed exchange reloads seen, so if now is
                // 2 and another job has just stored 3, the loop ends.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(1ms);
                --active;
                ++done;
            }));
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(pool.run([i] { return i * 2; }), i * 2);
        while (done < 30)
            std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(done, 30);
    EXPECT_LE(most, 3);
}

TEST(TaskPool, PassesFailuresToTheWaiterAndNestsWithoutStarving) {
    TaskPool pool(1);
    EXPECT_THROW(pool.run([]() -> int { throw std::invalid_argument("bad"); }), std::invalid_argument);
    // The only thread waits for nested work: it runs in place instead of waiting for itself.
    EXPECT_EQ(pool.run([&] { return pool.run([] { return 5; }) + 1; }), 6);
    // A job that stops its own pool would wait for itself, so stop throws and run passes the
    // exception on.
    EXPECT_THROW(pool.run([&] { pool.stop(); }), std::logic_error);
}

TEST(TaskPool, StopDropsWaitingJobsAndRefusesNewOnes) {
    TaskPool pool(1);
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<bool> saw_stop{false};
    std::atomic<int> ran{0};
    std::atomic<int> dropped{0};
    // Occupies the only thread until released, which keeps the three later jobs in the queue.
    ASSERT_TRUE(pool.submit([&] {
        started = true;
        while (!release)
            std::this_thread::sleep_for(1ms);
        saw_stop = pool.stop_token().stop_requested();
        ++ran;
    }));
    while (!started)
        std::this_thread::sleep_for(1ms);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool.submit([&] { ++ran; }, [&] { ++dropped; }));
    // Runs on its own thread because release is set only once the stop request shows; a stop that
    // waits for the running job would block this one.
    std::thread stopper([&] { pool.stop(); });
    while (!pool.stop_token().stop_requested())
        std::this_thread::sleep_for(1ms);
    release = true;
    stopper.join();

    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(saw_stop);
    EXPECT_EQ(dropped, 3);
    EXPECT_FALSE(pool.submit([&] { ++ran; }));
    EXPECT_THROW(pool.run([] { return 1; }), std::runtime_error);
    pool.stop();
}

} // namespace
} // namespace quill::commands
