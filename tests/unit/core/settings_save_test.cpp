// A settings save as a whole: the two secrets, start at log-in, what a failing step leaves behind, and the answer.
#include <fstream>
#include <iterator>

#include <gmock/gmock.h>

#include "commands/json_writer.h"
#include "core/language.h"
#include "settings_fixture.h"

namespace quill::core::testing {
namespace {

using nlohmann::json;
using quill::testing::query_text;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kServiceAccount = R"({"client_email":"bot@example.test","private_key":"PRIVATE-KEY-7731"})";

// A store that cannot open one user's entry, to fail a chosen credential step.
class RefusingStore : public secrets::CredentialStore {
  public:
    RefusingStore(std::shared_ptr<secrets::MemoryCredentialStore> inner, std::string refused)
        : inner_(std::move(inner)), refused_(std::move(refused)) {}
    secrets::OpenOutcome open_entry(std::string_view service, std::string_view user) override {
        if (user == refused_) return {nullptr, "the keyring is locked"};
        return inner_->open_entry(service, user);
    }

  private:
    std::shared_ptr<secrets::MemoryCredentialStore> inner_;
    std::string refused_;
};

using SettingsSave = SettingsTest;

TEST_F(SettingsSave, StoresTrimmedSecretsAndReportsOnlyFlags) {
    const AppSettings answer =
        save({{"aiApiKey", "  sk-live-5521  "}, {"googleAnalyticsCredentialsJson", " " + kServiceAccount + "\n"}});
    EXPECT_EQ(stored(secrets::kAiApiKeyUser), "sk-live-5521");
    EXPECT_EQ(stored(secrets::kGoogleAnalyticsUser), kServiceAccount);
    EXPECT_TRUE(answer.ai_api_key_configured);
    EXPECT_TRUE(answer.google_analytics_credentials_configured);

    // Neither the answer nor the database file (with its journal) holds a secret.
    const std::string text = commands::to_json_text(answer);
    std::string files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        std::ifstream in(entry.path(), std::ios::binary);
        files.append(std::istreambuf_iterator<char>(in), {});
    }
    for (const std::string& secret : {std::string("sk-live-5521"), std::string("PRIVATE-KEY-7731")}) {
        EXPECT_THAT(text, Not(HasSubstr(secret)));
        EXPECT_THAT(files, Not(HasSubstr(secret)));
    }
}

TEST_F(SettingsSave, BlankKeyKeepsAndClearFlagRemoves) {
    save({{"aiApiKey", "old-key"}});
    save({{"aiApiKey", "   "}});
    EXPECT_EQ(stored(secrets::kAiApiKeyUser), "old-key");

    const AppSettings answer = save({{"aiApiKey", "new-key"}, {"clearAiApiKey", true}});
    EXPECT_EQ(stored(secrets::kAiApiKeyUser), std::nullopt);
    EXPECT_FALSE(answer.ai_api_key_configured);

    save({{"googleAnalyticsCredentialsJson", kServiceAccount}});
    save({{"clearGoogleAnalyticsCredentials", true}});
    EXPECT_EQ(stored(secrets::kGoogleAnalyticsUser), std::nullopt);
}

TEST_F(SettingsSave, BadServiceAccountChangesNoCredential) {
    const std::string sentence =
        save_error({{"aiApiKey", "sk-fresh"},
                    {"googleAnalyticsCredentialsJson", R"({"client_email":"a@b.c","private_key":"SECRET-PK","x":)"}});
    EXPECT_EQ(sentence, "The Google service-account JSON is not valid.");
    EXPECT_EQ(stored(secrets::kAiApiKeyUser), std::nullopt);
    EXPECT_TRUE(autostart.calls.empty());
}

TEST_F(SettingsSave, AnAiKeyWithAControlCharacterInsideIsRefusedAndChangesNothing) {
    save({{"aiApiKey", "sk-old"}});
    // A key that wrapped when it was copied, and other bytes that would break or cut its header line.
    const std::vector<std::string> keys = {"sk-x\r\nX-Injected: yes", "sk-x\nX", "sk-x\rX",
                                           std::string("sk-x\0X", 6), "sk\tx",   "sk\x7fx"};
    for (const std::string& key : keys) {
        EXPECT_EQ(save_error({{"aiApiKey", key}, {"googleAnalyticsCredentialsJson", kServiceAccount}}),
                  "The AI API key must not contain line breaks or other control characters.")
            << json(key).dump();
        EXPECT_EQ(stored(secrets::kAiApiKeyUser), "sk-old");
        EXPECT_EQ(stored(secrets::kGoogleAnalyticsUser), std::nullopt);
    }
    // A line break around the key is trimmed away; a removal ignores the text.
    save({{"aiApiKey", "\r\nsk-new\r\n"}});
    EXPECT_EQ(stored(secrets::kAiApiKeyUser), "sk-new");
    save({{"aiApiKey", "a\nb"}, {"clearAiApiKey", true}});
    EXPECT_EQ(stored(secrets::kAiApiKeyUser), std::nullopt);
}

TEST_F(SettingsSave, StartAtLoginIsSwitchedOnlyWhenTheSaveChangesIt) {
    save({{"startAtLogin", true}});
    save({{"startAtLogin", true}, {"language", "ms-MY"}});
    save({{"startAtLogin", false}});
    save({{"startAtLogin", false}});
    EXPECT_EQ(autostart.calls, (std::vector<bool>{true, false}));
}

// An entry that cannot be removed concerns only the save that switches it off.
TEST_F(SettingsSave, UnrelatedSaveSucceedsWhenTheEntryCannotBeRemoved) {
    autostart.remove_failure = "permission denied";
    EXPECT_EQ(save_error({{"language", "ms-MY"}}), "");
    save({{"startAtLogin", true}});
    EXPECT_EQ(save_error({{"startAtLogin", true}, {"language", "zh-CN"}}), "");
    EXPECT_EQ(get_language(database), "zh-CN");
    EXPECT_EQ(save_error({{"startAtLogin", false}}), "Unable to disable startup launch: permission denied");
    EXPECT_EQ(autostart.calls, (std::vector<bool>{true, false}));
    EXPECT_TRUE(get_settings(database).start_at_login);
}

// A failing save names only what really changed: removing an entry that was not there switched nothing.
TEST_F(SettingsSave, AlreadyChangedLeavesOutAMissingEntry) {
    exec("UPDATE settings SET start_at_login = 1");
    autostart.remove_failure = "Launch entry not found";
    exec("CREATE TRIGGER no_save BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    EXPECT_EQ(save_error({{"startAtLogin", false}, {"aiApiKey", "sk-2"}}),
              "Unable to save settings: read-only. Already changed: the AI API key was stored.");
    EXPECT_EQ(autostart.calls, std::vector<bool>{false});
}

TEST_F(SettingsSave, RemovingAMissingLaunchEntrySucceeds) {
    exec("UPDATE settings SET start_at_login = 1");
    autostart.failure = "Launch entry not found";
    EXPECT_FALSE(save().start_at_login);
}

TEST_F(SettingsSave, WithoutAFacilityOnlyEnablingIsRefused) {
    EXPECT_EQ(save_error({{"startAtLogin", false}}, nullptr, false), "");
    EXPECT_EQ(save_error({{"startAtLogin", true}, {"aiApiKey", "k"}}, nullptr, false),
              "Unable to enable startup launch: this desktop offers no start at log-in.");
    EXPECT_EQ(stored(secrets::kAiApiKeyUser), std::nullopt);
    // Already on: the save leaves the entry alone, so it needs no facility.
    exec("UPDATE settings SET start_at_login = 1");
    EXPECT_EQ(save_error({{"startAtLogin", true}}, nullptr, false), "");
}

TEST_F(SettingsSave, AnswerEqualsAFollowingRead) {
    const AppSettings answer = save({{"language", "ms-MY"},
                                     {"appearance", "dark"},
                                     {"layoutTheme", "classic"},
                                     {"aiApiKey", "k"},
                                     {"unsubscribeFooters", {{"EN", "Stop"}, {"ms", "Henti"}}},
                                     {"offHoursReplies", {{"ZH_cn", {{"subject", "s"}, {"body", "b"}}}}},
                                     {"offHoursBusinessDays", {5, 1}}});
    EXPECT_EQ(answer, get_settings(database));
    EXPECT_EQ(answer.language, "ms-MY");
    EXPECT_EQ(answer.off_hours_replies.count("zh-CN"), 1u);
    storage::Connection db = storage::open_database(database);
    EXPECT_EQ(query_text(db, "SELECT unsubscribe_footers_json, off_hours_business_days_json, off_hours_replies_json "
                             "FROM settings"),
              R"({"en":"Stop","ms":"Henti"}|[1,5]|{"zh-CN":{"subject":"s","body":"b"}})");
}

// Each failing step, with what it leaves changed; the sentence names every change already made.
TEST_F(SettingsSave, FailureLeavesOnlyTheStepsBeforeIt) {
    const json patch = {{"aiApiKey", "sk-1"}, {"startAtLogin", true}, {"language", "zh-CN"}};
    struct Step {
        const char* name;
        std::function<void(SettingsEnv&)> arrange;
        std::string sentence;
        bool ai_key_stored;
        std::vector<bool> autostart_calls;
        bool row_saved;
    };
    const std::vector<Step> steps = {
        {"none", [](SettingsEnv&) {}, "", true, {true}, true},
        {"open",
         [](SettingsEnv& t) { t.database = t.dir.path() / "missing" / "x.sqlite3"; },
         "Unable to open the Quillstone database: ",
         false,
         {},
         false},
        {"credential",
         [](SettingsEnv&) {},
         "Unable to access the operating-system credential store: ",
         false,
         {},
         false},
        {"launch_entry",
         [](SettingsEnv& t) { t.autostart.failure = "disk full"; },
         "Unable to enable startup launch: disk full. Already changed: the AI API key was stored.",
         true,
         {true},
         false},
        {"update",
         [](SettingsEnv& t) {
             t.exec("CREATE TRIGGER no_save BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'read-only'); END");
         },
         "Unable to save settings: read-only. Already changed: the AI API key was stored, start at log-in was "
         "switched on.",
         true,
         {true},
         false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SettingsEnv t;
        std::shared_ptr<secrets::CredentialStore> backing = t.store;
        if (std::string(step.name) == "credential")
            backing = std::make_shared<RefusingStore>(t.store, std::string(secrets::kAiApiKeyUser));
        secrets::ScopedCredentialStore scoped(backing);
        step.arrange(t);
        const std::string sentence = t.save_error(patch);
        if (step.sentence.empty())
            EXPECT_EQ(sentence, "");
        else
            EXPECT_THAT(sentence, StartsWith(step.sentence));
        EXPECT_THAT(sentence, Not(HasSubstr("sk-1")));
        EXPECT_EQ(t.stored(secrets::kAiApiKeyUser).has_value(), step.ai_key_stored);
        EXPECT_EQ(t.autostart.calls, step.autostart_calls);
        t.database = t.dir.path() / storage::kDatabaseFileName;
        t.exec("DROP TRIGGER IF EXISTS no_save");
        EXPECT_EQ(get_language(t.database), step.row_saved ? "zh-CN" : "en");
    }
}

} // namespace
} // namespace quill::core::testing
