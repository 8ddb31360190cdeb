#include "shell/desktop/notifier.h"

#include <chrono>
#include <future>
#include <gtest/gtest.h>

#include <stdlib.h>

#include "recording_ports.h"

namespace quill::shell::desktop {
namespace {

TEST(Notifier, RecordingFakeKeepsNoticesInOrder) {
    quill::testing::RecordingNotifier notifier;
    core::Notifier& port = notifier;
    port.notify({"Campaign sent", "120 emails delivered"});
    port.notify({"Reply received", ""});
    const auto notices = notifier.notices();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].title, "Campaign sent");
    EXPECT_EQ(notices[0].body, "120 emails delivered");
    EXPECT_EQ(notices[1].title, "Reply received");
}

// Without a session bus the notice is dropped and reported as not delivered; the caller never waits for it.
TEST(Notifier, WithoutABusTheNoticeIsDroppedQuietly) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quill-no-bus", 1);
    std::promise<bool> done;
    auto answered = done.get_future();
    {
        DbusNotifier notifier([&done](bool delivered) { done.set_value(delivered); });
        notifier.notify({"Title", "Body"});
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_FALSE(answered.get());
    }
}

// A notifier destroyed with notices still queued finishes them first and does not crash.
TEST(Notifier, DestroyedWithQueuedNotices) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quill-no-bus", 1);
    int answers = 0;
    {
        DbusNotifier notifier([&answers](bool) { ++answers; });
        for (int i = 0; i < 5; ++i)
            notifier.notify({"Title", std::to_string(i)});
    }
    EXPECT_EQ(answers, 5);
}

} // namespace
} // namespace quill::shell::desktop
