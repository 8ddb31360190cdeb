#include "shell/desktop/shell_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quill::shell::desktop {
namespace {

using nlohmann::json;

std::string refusal(ShellCommands& commands, const std::string& name, const json& args) {
    try {
        commands.run(name, args);
    } catch (const ShellCommandError& error) {
        return error.what();
    }
    return "<answered>";
}

// The page falls back to its own dialogs on exactly these sentences, so they must not drift.
TEST(ShellCommands, HeadlessAnswersThatNoNativeDialogExists) {
    HeadlessShellCommands commands;
    EXPECT_EQ(refusal(commands, "shell_save_dialog", {{"suggestedName", "a.csv"}, {"extensions", {"csv"}}}),
              "No native dialog is available.");
    EXPECT_EQ(refusal(commands, "shell_open_dialog", {{"title", "Import"}}), "No native dialog is available.");
    EXPECT_EQ(refusal(commands, "shell_message", {{"message", "Hi"}}), "No native dialog is available.");
    EXPECT_EQ(refusal(commands, "shell_confirm", {{"message", "Sure?"}}), "No native dialog is available.");
    EXPECT_EQ(refusal(commands, "shell_reboot", json::object()), "Command shell_reboot not found");
    EXPECT_TRUE(commands.run("shell_set_theme", {{"theme", "dark"}}).is_null());
    EXPECT_EQ(refusal(commands, "shell_set_theme", {{"theme", "pink"}}), "The theme must be light or dark.");
}

TEST(ShellCommands, DialogArgumentsAreChecked) {
    const auto save = read_save_dialog_args(
        {{"suggestedName", "x.xlsx"}, {"filterName", "Excel workbook"}, {"extensions", {"xlsx"}}});
    EXPECT_EQ(save.suggested_name, "x.xlsx");
    EXPECT_EQ(save.extensions, std::vector<std::string>{"xlsx"});
    EXPECT_TRUE(read_open_dialog_args({{"title", "Pick"}, {"directory", true}}).directory);

    const json bad[] = {
        {{"extensions", {"*"}}}, {{"extensions", {"a/b"}}}, {{"extensions", "csv"}},
        {{"suggestedName", 3}},  {{"directory", "yes"}},    json::array(),
    };
    for (const auto& args : bad) {
        EXPECT_THROW(
            {
                read_save_dialog_args(args);
                read_open_dialog_args(args);
            },
            ShellCommandError)
            << args.dump();
    }
    EXPECT_THROW(read_message_arg(json::object()), ShellCommandError);
}

} // namespace
} // namespace quill::shell::desktop
