// Shared set-up of the settings tests: a migrated database in a temporary folder, an in-memory credential store
// and a recording start-at-login facility.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "core/autostart.h"
#include "core/settings.h"
#include "records/settings_args.h"
#include "schema_listing.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "temp_folder.h"

namespace quill::core::testing {

using quill::testing::dump;
using quill::testing::query_rows;
using quill::testing::query_text;
using quill::testing::TempFolder;
using records::AppSettings;

// Each request is noted before a failure is thrown, so calls also holds the attempts that failed.
// When both texts are set, failure wins, because it is tested first.
class RecordingStartAtLogin : public StartAtLogin {
  public:
    void set_enabled(bool enabled) override {
        calls.push_back(enabled);
        if (!failure.empty()) throw std::runtime_error(failure);
        if (!enabled && !remove_failure.empty()) throw std::runtime_error(remove_failure);
    }
    std::vector<bool> calls;
    std::string failure;        // when set, every call fails with this description
    std::string remove_failure; // when set, removing the entry fails with this description
};

// What a save form holds when the user changes nothing on a new database.
inline nlohmann::json default_form() {
    // These are the keys and values as the page sends them, not as the row stores them. The two
    // secret fields are null and their clear switches false, so the plain form neither sets nor
    // clears a secret.
    return {
        {"language", "en"},
        {"appearance", "light"},
        {"layoutTheme", "office"},
        {"defaultSmtpLimit", 500},
        {"verifyBeforeImport", true},
        {"verifyBeforeSend", true},
        {"delayMinSeconds", 30},
        {"delayMaxSeconds", 90},
        {"maxRetryAttempts", 3},
        {"aiProvider", "openai"},
        {"aiModel", "gpt-5-mini"},
        {"aiApiKey", nullptr},
        {"clearAiApiKey", false},
        {"backgroundMode", true},
        {"startAtLogin", false},
        {"notificationsEnabled", true},
        {"inboxNotificationsEnabled", true},
        {"unsubscribeMonitoringEnabled", false},
        {"unsubscribeFooterEn", "Reply STOP"},
        {"unsubscribeFooterMs", "Balas STOP"},
        {"unsubscribeFooterZhCn", "回复 STOP"},
        {"unsubscribeFooters", nlohmann::json::object()},
        {"autoReplyProcessExistingOnStartup", false},
        {"offHoursAutoReplyEnabled", false},
        {"offHoursBusinessDays", {1, 2, 3, 4, 5}},
        {"offHoursBusinessStart", "09:00"},
        {"offHoursBusinessEnd", "17:00"},
        {"offHoursDefaultLanguage", "en"},
        {"offHoursReplies", {{"en", {{"subject", "Away"}, {"body", "Back soon"}}}}},
        {"googleAnalyticsEnabled", false},
        {"googleAnalyticsPropertyId", ""},
        {"googleAnalyticsCredentialsJson", nullptr},
        {"clearGoogleAnalyticsCredentials", false},
    };
}

// A patch replaces whole top-level values and does not merge into them: a patch with one "ms"
// reply removes the default "en" reply from the form. A null in the patch stays in the form as
// null. The form is then read by the same record reader that defines the input, so a value of the
// wrong type fails here, before the save.
inline records::SaveAppSettingsInput form_input(const nlohmann::json& patch) {
    nlohmann::json form = default_form();
    for (const auto& [key, value] : patch.items())
        form[key] = value;
    return records::SaveAppSettingsInput::record_spec().read(form);
}

// A new, migrated and seeded database file, made once per test program and copied for each test.
inline std::filesystem::path new_database(const std::filesystem::path& folder) {
    // Both statics are set up on the first call, in this order, since the template file lives in
    // the template folder. They last until the program ends, so later tests pay only for a file
    // copy.
    static quill::testing::TempFolder template_dir;
    static const std::filesystem::path template_file = storage::init_database(template_dir.path());
    const std::filesystem::path file = folder / storage::kDatabaseFileName;
    // copy_file throws when the target exists, so a folder can receive only one database.
    std::filesystem::copy_file(template_file, file);
    return file;
}

// Everything a settings test works on, kept apart from the gtest base class so that the helpers
// need nothing from it.
struct SettingsEnv {
    // Uses dir while initialising database, which works only because dir is declared before it;
    // members are built in order of declaration.
    SettingsEnv() : database(new_database(dir.path())) {}

    AppSettings save(const nlohmann::json& patch = nlohmann::json::object()) {
        return save_settings(database, &autostart, form_input(patch));
    }

    // The sentence of a failing save, or "" when it succeeded.
    std::string save_error(const nlohmann::json& patch, StartAtLogin* facility = nullptr, bool use_fake = true) {
        // With use_fake left true the recording facility is passed and the facility argument is
        // ignored. To save without one, pass nullptr and false. Only a UserError becomes a
        // sentence; another exception leaves the function and fails the test.
        try {
            save_settings(database, use_fake ? &autostart : facility, form_input(patch));
        } catch (const commands::UserError& e) {
            return e.what();
        }
        return "";
    }

    // Looks straight into the memory store, so a test can check a secret without going through the
    // settings code.
    std::optional<std::string> stored(std::string_view user) const {
        return store->peek(secrets::kIntegrationsService, user);
    }

    // Gives the database as text, so that two dumps can show whether a save changed something.
    std::string row_dump() {
        storage::Connection db = storage::open_database(database);
        return quill::testing::dump(db);
    }

    void exec(const std::string& sql) {
        storage::Connection db = storage::open_database(database);
        db.exec(sql);
    }

    quill::testing::TempFolder dir;
    std::filesystem::path database;
    // Must stay above scoped_store, which is built from this pointer.
    std::shared_ptr<secrets::MemoryCredentialStore> store = std::make_shared<secrets::MemoryCredentialStore>();
    secrets::ScopedCredentialStore scoped_store{store};
    RecordingStartAtLogin autostart;
};

// gtest makes a new fixture object for each test, so each starts from its own copy of the seeded
// database, an empty store and no recorded calls.
class SettingsTest : public ::testing::Test, public SettingsEnv {};

} // namespace quill::core::testing
