// The page's start sequence asks for twelve things at once and fails as a whole if one is refused: the program's
// own command table must answer them all on a new database.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/command_set.h"
#include "commands/dispatcher.h"
#include "core/app_state.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::app {
namespace {

TEST(BulkLoad, TheStartUpTableAnswersEveryCommandOnANewDatabase) {
    // The settings carry the credentials' status.
    secrets::ScopedCredentialStore credentials(std::make_shared<secrets::MemoryCredentialStore>());
    quill::testing::TempFolder folder("bulk-load");
    auto state = std::make_shared<core::AppState>(core::new_app_state(nullptr, storage::init_database(folder.path())));
    commands::StateRegistry registry;
    registry.put(state);
    commands::CommandTable table;
    register_app_commands(table);
    commands::TaskPool tasks(2);

    // The page's list, in its order, with the arguments it sends.
    const std::vector<std::pair<std::string, nlohmann::json>> bulk_load = {
        {"runtime_status", nlohmann::json::object()},
        {"dashboard_summary", nlohmann::json::object()},
        {"get_settings", nlohmann::json::object()},
        {"list_smtp_accounts", nlohmann::json::object()},
        {"list_email_lists", nlohmann::json::object()},
        {"list_campaigns", nlohmann::json::object()},
        {"list_suppressions", nlohmann::json::object()},
        {"list_sender_domains", nlohmann::json::object()},
        {"list_signatures", nlohmann::json::object()},
        {"list_html_templates", nlohmann::json::object()},
        {"list_spintax_presets", nlohmann::json::object()},
        {"list_contact_custom_fields", {{"includeArchived", false}}},
    };
    {
        commands::Dispatcher dispatcher(table, registry, nullptr, tasks);
        for (const auto& [name, arguments] : bulk_load) {
            const auto reply = dispatcher.call(name, arguments);
            ASSERT_EQ(reply.status, commands::ReplyStatus::success) << name << ": " << reply.body;
            const auto answer = nlohmann::json::parse(reply.body);
            if (name == "list_html_templates") {
                EXPECT_FALSE(answer.empty()) << "the starter templates";
            } else if (name.rfind("list_", 0) == 0) {
                EXPECT_EQ(answer, nlohmann::json::array()) << name;
            }
        }
        dispatcher.stop();
    }
    tasks.stop();
}

} // namespace
} // namespace quill::app
