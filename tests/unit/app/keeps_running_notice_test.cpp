#include "app/keeps_running_notice.h"

#include <gtest/gtest.h>

#include "recording_ports.h"

namespace quill::app {
namespace {

using quill::testing::RecordingNotifier;

// Hidden with a tray icon the icon says it all; without one the first hide of the run is told, in the settings'
// language, and later hides are not.
TEST(KeepsRunningNotice, IsShownOnceARunAndOnlyWithoutATrayIcon) {
    RecordingNotifier notifier;
    KeepsRunningNotice notice;
    int asked = 0;
    const auto language = [&] {
        ++asked;
        return std::string("ms-MY");
    };
    notice.window_hidden(true, &notifier, language);
    EXPECT_TRUE(notifier.notices().empty());
    EXPECT_EQ(asked, 0);

    notice.window_hidden(false, &notifier, language);
    notice.window_hidden(false, &notifier, language);
    ASSERT_EQ(notifier.notices().size(), 1u);
    EXPECT_EQ(notifier.notices()[0].title, "Quillstone terus berjalan");
    EXPECT_NE(notifier.notices()[0].body.find("Mulakan Quillstone sekali lagi"), std::string::npos);
    EXPECT_EQ(asked, 1);
}

TEST(KeepsRunningNotice, SaysWhatHappenedInEachLanguage) {
    EXPECT_EQ(keeps_running_notice("en").title, "Quillstone keeps running");
    EXPECT_EQ(keeps_running_notice("fr").body, kKeepsRunningBody);
    EXPECT_EQ(keeps_running_notice("zh-CN").title, "Quillstone 仍在运行");
}

} // namespace
} // namespace quill::app
