// The command surface's own two commands, through the dispatcher as the page calls them.
#include <sys/utsname.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "commands/dispatcher.h"
#include "core/app_state.h"
#include "core/runtime_commands.h"

namespace quill::core {
namespace {

// Stands in for the running application: an exit request is noted in a list instead of ending the
// test process, and events are dropped.
class RecordingApp : public commands::AppHandle {
  public:
    void request_exit(int code) override { exit_codes.push_back(code); }
    void emit_event(std::string_view, std::string_view) override {}
    std::vector<int> exit_codes;
};

TEST(RuntimeCommands, AnswerRuntimeStatusAndExit) {
    commands::CommandTable table;
    register_runtime_commands(table);
    commands::StateRegistry registry;
    auto state = std::make_shared<AppState>();
    state->database_path = "/data/com.quillstone.desktop/quillstone.sqlite3";
    registry.put(state);
    RecordingApp app;
    commands::TaskPool tasks(1);
    commands::Dispatcher dispatcher(table, registry, &app, tasks);

    // The architecture differs between machines, so the expected text takes it from uname, while
    // the other values are fixed.
    utsname machine{};
    ASSERT_EQ(uname(&machine), 0);
    // Built as text and not as a JSON value, so the order of the keys and the spacing are checked
    // as well.
    const std::string expected = std::string(R"({"appVersion":"2.3.5","platform":"linux","architecture":")") +
                                 machine.machine + R"(","dataPath":"/data/com.quillstone.desktop/quillstone.sqlite3"})";
    // The arguments have no influence: an empty object, an object that names state and platform,
    // and even an array get the same body.
    for (const char* arguments : {"{}", R"({"state": null, "platform": "windows"})", "[]"}) {
        const commands::Reply reply = dispatcher.call("runtime_status", nlohmann::json::parse(arguments));
        EXPECT_EQ(reply.status, commands::ReplyStatus::success);
        EXPECT_EQ(reply.body, expected);
    }

    // The code 3 sent by the caller does not reach the application, which is asked once to exit
    // with 0.
    const commands::Reply reply = dispatcher.call("exit_app", {{"code", 3}});
    EXPECT_EQ(reply.status, commands::ReplyStatus::success);
    EXPECT_EQ(reply.body, "null");
    EXPECT_EQ(app.exit_codes, std::vector<int>{0});
    dispatcher.stop();
    tasks.stop();
}

// No AppState is put in the registry, so the command cannot run. The dispatcher answers with a
// sentence in the reply body instead of throwing, and names both the field and the command.
TEST(RuntimeCommands, RuntimeStatusWaitsForTheState) {
    commands::CommandTable table;
    register_runtime_commands(table);
    commands::StateRegistry registry;
    commands::TaskPool tasks(1);
    commands::Dispatcher dispatcher(table, registry, nullptr, tasks);
    EXPECT_EQ(dispatcher.call("runtime_status", nlohmann::json::object()).body,
              "state not managed for field `state` on command `runtime_status`");
    dispatcher.stop();
    tasks.stop();
}

} // namespace
} // namespace quill::core
