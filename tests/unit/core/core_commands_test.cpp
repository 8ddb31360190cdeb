#include "core/core_commands.h"

#include <gtest/gtest.h>

#include "core/app_state.h"
#include "schema_listing.h"
#include "temp_folder.h"

namespace quill::core {
namespace {

using commands::Mode;

class RecordingOpener : public UrlOpener {
  public:
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

class CoreCommands : public ::testing::Test {
  protected:
    CoreCommands() {
        auto state = std::make_shared<AppState>();
        state->database_path = storage::init_database(dir.path());
        registry.put(state);
        register_commands(table, opener);
    }

    std::string call(const std::string& name, nlohmann::json arguments) {
        const auto* command = table.find(name);
        if (!command) throw std::runtime_error("no row " + name);
        return command->run(commands::Invocation(name, std::move(arguments), &registry, nullptr));
    }

    quill::testing::TempFolder dir;
    commands::StateRegistry registry;
    commands::CommandTable table;
    std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

TEST_F(CoreCommands, RowsAndModes) {
    const std::pair<const char*, Mode> rows[] = {
        {"get_agreement_status", Mode::dispatcher}, {"accept_agreement", Mode::dispatcher},
        {"open_external_url", Mode::dispatcher},    {"dashboard_summary", Mode::wrapper},
        {"check_for_updates", Mode::task},          {"suggest_export_path", Mode::wrapper}};
    for (const auto& [name, mode] : rows) {
        const auto* command = table.find(name);
        ASSERT_TRUE(command) << name;
        EXPECT_EQ(command->mode, mode) << name;
    }
}

TEST_F(CoreCommands, AnswerAsJson) {
    EXPECT_EQ(call("accept_agreement", {{"version", " v2 "}}).substr(0, 45),
              R"({"accepted":true,"acceptedVersion":"v2","acce)");
    EXPECT_EQ(call("get_agreement_status", {{"version", "v1"}}).substr(0, 18), R"({"accepted":false,)");
    EXPECT_EQ(call("dashboard_summary", nlohmann::json::object()).substr(0, 16), R"({"smtpAccounts":)");
    EXPECT_EQ(call("open_external_url", {{"url", " https://example.com/help "}}), "null");
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://example.com/help"});
    EXPECT_EQ(call("suggest_export_path", {{"fileName", "a b.csv"}}),
              nlohmann::json((dir.path() / "exports" / "a b.csv").string()).dump());
    EXPECT_THROW(call("get_agreement_status", nlohmann::json::object()), commands::InvalidArguments);
    EXPECT_THROW(call("open_external_url", {{"url", "ftp://x.example/"}}), commands::UserError);
}

} // namespace
} // namespace quill::core
