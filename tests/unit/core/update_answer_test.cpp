#include "core/update_check.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/json_writer.h"

namespace quill::core {
namespace {

std::string outcome(long status, const std::string& body) {
    try {
        return commands::to_json_text(interpret_update_answer(status, body));
    } catch (const commands::UserError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(UpdateAnswer, TurnsTheServiceAnswerIntoTheResult) {
    const std::string invalid = "error: The Quillstone update service returned an invalid response: ";
    const std::string up_to_date = R"({"configured":true,"available":false,"currentVersion":"2.3.5",)"
                                   R"("latestVersion":null,"notes":null,"downloadUrl":null,)"
                                   R"("message":"Quillstone is up to date."})";
    const std::tuple<long, std::string, std::string> cases[] = {
        {200, R"({"ok":true})", up_to_date},
        {200, R"({"ok":true,"available":null,"unknown":[1,2]})", up_to_date},
        {200,
         R"({"ok":true,"available":true,"latestVersion":"2.4.0","notes":"n","downloadUrl":"https://d/x",)"
         R"("message":"ignored"})",
         R"({"configured":true,"available":true,"currentVersion":"2.3.5","latestVersion":"2.4.0","notes":"n",)"
         R"("downloadUrl":"https://d/x","message":"A newer Quillstone installer is available."})"},
        {200, R"({"ok":false,"message":"Product retired."})", "error: Product retired."},
        {200, R"({"ok":false,"message":""})", "error: The Quillstone update service is unavailable."},
        {200, R"({"ok":false})", "error: The Quillstone update service is unavailable."},
        {503, R"({"ok":true})", "error: The Quillstone update service is unavailable."},
        {503, R"({"ok":true,"message":"Down for maintenance."})", "error: Down for maintenance."},
        {502, "<html>Bad gateway</html>", invalid + "unexpected character '<' at line 1, column 1"},
        {200, "", invalid + "the JSON text is empty"},
        {200, R"({"available":true})", invalid + "the key ok is missing"},
        {503, R"({"message":"x"})", invalid + "the key ok is missing"},
        {200, R"({"ok":"true"})", invalid + "ok must be a boolean"},
        {200, R"({"ok":true,"available":1})", invalid + "available must be a boolean or null"},
        {200, R"({"ok":true,"latestVersion":2})", invalid + "latestVersion must be a string or null"},
        {200, R"({"ok":true,"ok":true})", invalid + "duplicate key \"ok\""},
        {200, R"([true])", invalid + "the answer is not a JSON object"},
    };
    for (const auto& [status, body, expected] : cases) {
        const auto got = outcome(status, body);
        EXPECT_EQ(got.substr(0, expected.size()), expected) << status << " " << body;
    }
}

} // namespace
} // namespace quill::core
