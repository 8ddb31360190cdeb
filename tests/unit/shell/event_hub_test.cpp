/*
 * Tests the hub that spreads events to subscribers as server-sent event text. emit queues an event
 * for each open subscription, and next hands over what has gathered since the last call.
 */
#include "shell/event_hub.h"

#include <gtest/gtest.h>

namespace quill::shell {
namespace {

using namespace std::chrono_literals;

TEST(EventHub, FormatsOneEventPerBlockAndSplitsLineBreaksIntoDataLines) {
    EXPECT_EQ(format_sse_event("quillstone-contacts-changed", "null"),
              "event: quillstone-contacts-changed\ndata: null\n\n");
    // A bare line break would end the data field, so each line gets its own `data:` prefix.
    EXPECT_EQ(format_sse_event("e", "{\n\"a\":1}"), "event: e\ndata: {\ndata: \"a\":1}\n\n");
}

TEST(EventHub, EverySubscriberGetsEveryEventAndCloseEndsThem) {
    EventHub hub;
    auto first = hub.subscribe();
    auto second = hub.subscribe();
    hub.emit("a", "1");
    hub.emit("b", "2");
    EXPECT_EQ(first->next(0ms), "event: a\ndata: 1\n\nevent: b\ndata: 2\n\n");
    EXPECT_EQ(second->next(0ms), "event: a\ndata: 1\n\nevent: b\ndata: 2\n\n");
    // No value means that nothing came in time; the empty text further down means that the stream
    // is closed.
    EXPECT_EQ(first->next(0ms), std::nullopt);
    hub.unsubscribe(second);
    hub.close_all();
    EXPECT_EQ(first->next(1s), "");
    EXPECT_TRUE(first->closed());
    // A subscription made after close_all starts out closed.
    EXPECT_TRUE(hub.subscribe()->closed());
}

TEST(EventHub, AStreamThatFallsFarBehindIsDroppedNotGrown) {
    EventHub hub;
    auto stalled = hub.subscribe();
    // The bound is inclusive, so one event more than kMaxQueued is sent without being read.
    for (std::size_t i = 0; i <= EventHub::kMaxQueued; ++i)
        hub.emit("e", "0");
    EXPECT_EQ(hub.subscriber_count(), 0u);
    EXPECT_TRUE(stalled->closed());
}

} // namespace
} // namespace quill::shell
