/*
 * Checks what the window, tray and close handlers do, without a real desktop. The handlers get a
 * RecordingHost, which hands out a window that logs its calls, and a RecordingApp, which notes
 * exit codes instead of exiting. A test feeds in an event and compares the two logs, so both the
 * calls and their order count.
 */
#include "shell/window.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"

namespace quill::shell {
namespace {

// One shared list for all four methods keeps the order between them, which separate counters would
// lose.
struct RecordingWindow : MainWindow {
    std::vector<std::string> calls;
    void show() override { calls.push_back("show"); }
    void unminimize() override { calls.push_back("unminimize"); }
    void set_focus() override { calls.push_back("focus"); }
    void hide() override { calls.push_back("hide"); }
};

struct RecordingHost : WindowHost {
    RecordingWindow window;
    bool has_window = true;
    // Null stands for a host without a main window, a state the handlers have to accept.
    MainWindow* main_window() override { return has_window ? &window : nullptr; }
};

struct RecordingApp : commands::AppHandle {
    std::vector<int> exits;
    // Only notes the code, so the test process lives on and can check it.
    void request_exit(int code) override { exits.push_back(code); }
    void emit_event(std::string_view, std::string_view) override {}
};

using Calls = std::vector<std::string>;

TEST(Window, ShowingShowsRestoresAndFocusesInOrder) {
    RecordingHost host;
    show_main_window(host);
    EXPECT_EQ(host.window.calls, (Calls{"show", "unminimize", "focus"}));
    // Without a window, showing and hiding do nothing: the log keeps the three calls from before.
    host.has_window = false;
    show_main_window(host);
    hide_main_window(host);
    EXPECT_EQ(host.window.calls.size(), 3u);
}

TEST(Tray, MenuOpensOrQuitsAndIgnoresOtherItems) {
    RecordingHost host;
    RecordingApp app;
    on_tray_menu_event(host, app, "open");
    // Item names are matched with case, so "Open" is ignored like an unknown name and the log
    // holds one set of calls.
    on_tray_menu_event(host, app, "Open");
    on_tray_menu_event(host, app, "other");
    EXPECT_EQ(host.window.calls, (Calls{"show", "unminimize", "focus"}));
    EXPECT_TRUE(app.exits.empty());
    on_tray_menu_event(host, app, "quit");
    EXPECT_EQ(app.exits, std::vector<int>{0});
    // Stops the test here if the size is wrong, so the two indexes below stay in range.
    ASSERT_EQ(std::size(kTrayMenu), 2u);
    EXPECT_EQ(kTrayMenu[0].text, "Open Quillstone");
    EXPECT_EQ(kTrayMenu[1].text, "Quit Quillstone");
}

TEST(Tray, OnlyALeftButtonReleaseShowsTheWindow) {
    using Kind = TrayIconEvent::Kind;
    struct Case {
        TrayIconEvent event;
        bool shows;
    };
    const Case cases[] = {
        {{Kind::click, MouseButton::left, ButtonState::up}, true},
        {{Kind::click, MouseButton::left, ButtonState::down}, false},
        {{Kind::click, MouseButton::right, ButtonState::up}, false},
        {{Kind::click, MouseButton::middle, ButtonState::up}, false},
        {{Kind::double_click, MouseButton::left, ButtonState::up}, false},
        {{Kind::enter}, false},
        {{Kind::move}, false},
        {{Kind::leave}, false},
    };
    for (const Case& c : cases) {
        // A new host for each event, or the calls of the first case would count for the later
        // ones.
        RecordingHost host;
        on_tray_icon_event(host, c.event);
        EXPECT_EQ(!host.window.calls.empty(), c.shows) << static_cast<int>(c.event.kind);
    }
}

TEST(Close, BackgroundModeHidesOtherwiseExitsWithZero) {
    struct Case {
        std::optional<bool> flag;
        bool prevented;
    };
    // A missing flag counts as off. The result says whether the close was held back: true goes
    // with one hide and no exit, false with exit code 0 and no hide.
    for (const Case c : {Case{true, true}, Case{false, false}, Case{std::nullopt, false}}) {
        RecordingHost host;
        RecordingApp app;
        EXPECT_EQ(on_close_requested(host, app, [&] { return c.flag; }), c.prevented);
        EXPECT_EQ(host.window.calls, c.prevented ? Calls{"hide"} : Calls{});
        EXPECT_EQ(app.exits, c.prevented ? std::vector<int>{} : std::vector<int>{0});
    }
}

} // namespace
} // namespace quill::shell
