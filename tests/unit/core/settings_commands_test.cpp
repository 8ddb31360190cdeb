// The settings and language commands as the dispatcher calls them.
#include <gmock/gmock.h>

#include "commands/dispatcher.h"
#include "commands/json_writer.h"
#include "core/app_state.h"
#include "core/settings_commands.h"
#include "settings_fixture.h"

namespace quill::core::testing {
namespace {

using commands::ReplyStatus;
using nlohmann::json;

// Adds the command table, the registry and a pool with one worker to the settings fixture.
// StartAtLogin is deliberately not registered here, so a test can choose to run with or without
// it.
class SettingsCommands : public SettingsTest {
  protected:
    SettingsCommands() {
        register_settings_commands(table);
        // The state points at the fixture's own database copy, so commands and direct calls such
        // as get_settings(database) read the same file.
        auto state = std::make_shared<AppState>();
        state->database_path = database;
        registry.put<AppState>(state);
    }
    // The destructor body runs before members and bases are destroyed, so the pool is stopped
    // while the registry, the table and the temporary folder still exist.
    ~SettingsCommands() override { tasks.stop(); }

    // Each call gets a new dispatcher, which is stopped before the reply is returned. Whatever one
    // command leaves for the next must therefore live in the registry, the database or the
    // credential store.
    commands::Reply call(const std::string& name, json arguments = json::object()) {
        commands::Dispatcher dispatcher(table, registry, nullptr, tasks);
        auto reply = dispatcher.call(name, std::move(arguments));
        dispatcher.stop();
        return reply;
    }

    commands::CommandTable table;
    commands::StateRegistry registry;
    commands::TaskPool tasks{1};
};

TEST_F(SettingsCommands, SaveRoundTripsThroughTheDispatcher) {
    // autostart is a member of the fixture, so the shared_ptr gets a deleter that does nothing;
    // the default one would delete an object that was never allocated with new.
    registry.put<StartAtLogin>(std::shared_ptr<StartAtLogin>(&autostart, [](StartAtLogin*) {}));
    const auto before = call("get_settings");
    ASSERT_EQ(before.status, ReplyStatus::success) << before.body;
    EXPECT_EQ(before.body, commands::to_json_text(get_settings(database)));

    json form = default_form();
    form["startAtLogin"] = true;
    form["aiApiKey"] = "sk-through-the-table";
    const auto saved = call("save_settings", {{"settings", form}});
    ASSERT_EQ(saved.status, ReplyStatus::success) << saved.body;
    // The reply to a save must equal a fresh read, so the page can use it without asking again.
    EXPECT_EQ(saved.body, call("get_settings").body);
    EXPECT_THAT(saved.body,
                ::testing::HasSubstr(R"("aiApiKeyConfigured":true,"backgroundMode":true,"startAtLogin":true)"));
    // The key goes in but never comes back: the reply only tells that one is configured.
    EXPECT_THAT(saved.body, ::testing::Not(::testing::HasSubstr("sk-through-the-table")));
    EXPECT_EQ(autostart.calls, std::vector<bool>{true});
}

TEST_F(SettingsCommands, SaveWithoutARegisteredFacilityStillSavesWhenNotAskedToEnable) {
    const auto saved = call("save_settings", {{"settings", default_form()}});
    EXPECT_EQ(saved.status, ReplyStatus::success) << saved.body;
    // A field left out is refused by name; it does not fall back to the stored value.
    json form = default_form();
    form.erase("aiModel");
    const auto refused = call("save_settings", {{"settings", form}});
    EXPECT_EQ(refused.status, ReplyStatus::failure);
    EXPECT_THAT(refused.body, ::testing::HasSubstr("missing field `aiModel`"));
}

// The refusal quotes the footer's language code whole, U+0000 and all, as the page receives it.
TEST_F(SettingsCommands, ARefusalQuotingANulKeepsTheWholeSentence) {
    // Monitoring is switched on because a bad footer code is refused only then; when off, the
    // entry is dropped. The lengths 3 and 56 are given because a std::string built from a bare
    // literal would end at the NUL. The 56 are 38 characters up to the opening quote, 3 for the
    // code and 15 after it.
    json form = default_form();
    form["unsubscribeMonitoringEnabled"] = true;
    form["unsubscribeFooters"] = {{std::string("e\0n", 3), "Reply STOP"}};
    const auto refused = call("save_settings", {{"settings", form}});
    EXPECT_EQ(refused.status, ReplyStatus::failure);
    EXPECT_EQ(refused.body, std::string("The unsubscribe footer language code 'e\0n' is not valid.", 56));
    EXPECT_EQ(commands::reply_json(refused), R"("The unsubscribe footer language code 'e\u0000n' is not valid.")");
}

// Blanks around the language are removed, but case counts: " ms-MY " is stored as ms-MY while "EN"
// is refused. The final read shows that the refused call changed nothing that the accepted one did
// not replace.
TEST_F(SettingsCommands, LanguageCommands) {
    EXPECT_EQ(call("get_language").body, "\"en\"");
    const auto refused = call("set_language", {{"language", "EN"}});
    EXPECT_EQ(refused.status, ReplyStatus::failure);
    EXPECT_EQ(refused.body, "The selected language is not supported.");
    EXPECT_EQ(call("set_language", {{"language", " ms-MY "}}).body, "\"ms-MY\"");
    EXPECT_EQ(call("get_language").body, "\"ms-MY\"");
}

} // namespace
} // namespace quill::core::testing
