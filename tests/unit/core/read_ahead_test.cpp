#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/read_ahead.h"

namespace quill::core {
namespace {

// Hands out 1, 2, ... up to `last`, then throws when `fail` is set, else ends.
struct Counter {
    int last;
    bool fail = false;
    std::atomic<int> made{0};
    std::optional<int> operator()() {
        if (made == last) {
            if (fail) throw std::runtime_error("unreadable row");
            return std::nullopt;
        }
        return ++made;
    }
};

TEST(ReadAhead, GivesTheItemsInOrderThenTheProducersFailure) {
    for (const bool fail : {false, true}) {
        Counter counter{5, fail};
        ReadAhead<int> items([&] { return counter(); });
        std::vector<int> seen;
        try {
            while (auto item = items.next())
                seen.push_back(*item);
            EXPECT_FALSE(fail);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(fail);
            EXPECT_STREQ(e.what(), "unreadable row");
        }
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_FALSE(items.next()) << "the end, once the failure was told";
    }
}

TEST(ReadAhead, MakesOnlyItsDepthAheadAndStopsWhenDropped) {
    Counter counter{1'000'000};
    {
        ReadAhead<int> items([&] { return counter(); }, 2);
        EXPECT_EQ(items.next(), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // One handed out, two waiting, and perhaps one being made when the consumer took the first.
        EXPECT_LE(counter.made.load(), 4);
    }
    EXPECT_LE(counter.made.load(), 4) << "the producer ended with the reader";
}

} // namespace
} // namespace quill::core
