#include <gtest/gtest.h>

#include "app/application.h"
#include "bridge/vantrell_worker.h"
#include "commands/task_pool.h"
#include "recording_transport.h"

namespace quill::app {
namespace {

struct RecordingWindow : shell::MainWindow {
    int shown = 0;
    void show() override { ++shown; }
    void unminimize() override {}
    void set_focus() override {}
    void hide() override {}
};
struct Host : shell::WindowHost {
    RecordingWindow window;
    shell::MainWindow* main_window() override { return &window; }
};
struct NoApp : commands::AppHandle {
    void request_exit(int) override {}
    void emit_event(std::string_view, std::string_view) override {}
};

TEST(SecondInstance, ShowsTheWindowUnlessAskedToStayHidden) {
    struct Case {
        std::vector<std::string> args;
        bool shown;
    };
    const Case cases[] = {
        {{"quillstone"}, true},
        {{"quillstone", "--hidden"}, false},
        {{"quillstone", "--Hidden"}, true},
        {{"quillstone", "x--hidden"}, true},
        {{"quillstone", "--vantrell-integration"}, true}, // no path follows: no request
        {{"quillstone", "--vantrell-integration", "job.json"}, false},
        {{"quillstone", "--vantrell-integration", "--hidden"}, false},
    };
    NoApp app;
    // Stopped, so that a request handed over is dropped instead of answered: answering would prepare the sibling
    // requests' folder in the runtime folder, and only whether the window shows is looked at here.
    commands::TaskPool pool(2);
    pool.stop();
    auto requests = std::make_shared<bridge::VantrellRequests>(app, pool, "/nonexistent/quillstone.sqlite3",
                                                               std::make_shared<testing::RecordingTransport>());
    for (const Case& c : cases) {
        Host host;
        EXPECT_EQ(on_second_instance(host, requests.get(), {c.args, "/home/u"}), c.shown);
        EXPECT_EQ(host.window.shown == 1, c.shown) << ::testing::PrintToString(c.args);
    }
    EXPECT_FALSE(requests->exit_pending()) << "a handed-over request never ends the running process";
}

// Without a window nothing else shows the page, so a plain second start is told its address; a request (handled
// by the running process) and any start while a window is there are answered with nothing.
TEST(SecondInstance, IsToldTheAddressOnlyWhenNoWindowShowsThePage) {
    const std::string address = "http://127.0.0.1:5/#token=ab";
    struct Case {
        bool has_window;
        std::vector<std::string> args;
        std::string answer;
    };
    const Case cases[] = {
        {false, {"quillstone", "--headless"}, address},
        {false, {"quillstone"}, address},
        {false, {"quillstone", "--vantrell-integration", "request.json"}, ""},
        {true, {"quillstone", "--headless"}, ""},
        {true, {"quillstone"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(second_instance_answer(c.has_window, {c.args, "/home/u"}, address), c.answer)
            << c.has_window << " " << ::testing::PrintToString(c.args);
}

} // namespace
} // namespace quill::app
