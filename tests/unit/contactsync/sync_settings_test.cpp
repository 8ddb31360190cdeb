/*
 * Runs the contact-sync status and update commands, and the functions beneath them, against a
 * private folder tree. Each test starts with an empty LOCALAPPDATA folder and without the two
 * ProgramFiles variables, then lays down the executables, settings or connection files it needs.
 * Results are checked in the JSON that the commands return and in the files they leave on disk.
 * The commands have to be registered before a test can call one by name, which the fixture does
 * for each test.
 */
#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include "contactsync/commands.h"
#include "contactsync/companion_apps.h"
#include "contactsync/sync_settings.h"
#include "database_command_test.h"
#include "sync_fixture.h"

namespace quill::contactsync {
namespace {

using nlohmann::json;

class SyncSettings : public quill::testing::DatabaseCommandTest {
  protected:
    // The base class is set up first, then the contact-sync commands are added to its table.
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
    }

    const std::filesystem::path& local() const { return shared_.local(); }
    std::filesystem::path connections() const { return contact_sync_root() / "connections"; }

    // Installs a product's executable (or a folder of that name) under a base folder.
    void install(const std::filesystem::path& base, const std::string& folder, const std::string& exe,
                 bool as_folder = false) {
        // With as_folder, the folder itself bears the executable's name, so the path exists
        // without being a file. Otherwise a file of two bytes is enough, as it is looked for and
        // not run.
        const auto path = base / folder / exe;
        if (as_folder)
            std::filesystem::create_directories(path);
        else
            testing::put_file(path, "MZ");
    }

    // Finds the peer by key, so tests do not depend on its position. For an unknown key the result
    // is JSON null, which equals neither true nor false, so a peer missing from the status fails
    // the comparison.
    json peer(const json& status, const std::string& key) {
        for (const auto& p : status["peers"])
            if (p["appId"] == key) return p;
        return nullptr;
    }
    // A successful update answers with a whole status, the same shape that contact_sync_status
    // gives, so its result can go straight to peer().
    json update(const json& input) { return run_json("contact_sync_update", {{"input", input}}); }
    std::string update_failure(const json& input) { return failure_of("contact_sync_update", {{"input", input}}); }

    // As a member it is built before SetUp and lives until the test object is destroyed, so the
    // environment stays in place for the whole test.
    testing::SharedFolder shared_;
};

TEST_F(SyncSettings, StatusWithoutAnyFolder) {
    // The text is compared whole, which also fixes the order of the peers and of the keys. Asking
    // for the status must leave the disk as it was, hence the check on the root folder below.
    EXPECT_EQ(run("contact_sync_status"),
              R"({"supported":true,"mode":"manual","peers":[)"
              R"({"appId":"prowlmere","name":"Prowlmere","detected":false,"enabled":false},)"
              R"({"appId":"corvalen","name":"Corvalen","detected":false,"enabled":false},)"
              R"({"appId":"vantrell","name":"Vantrell","detected":false,"enabled":false},)"
              R"({"appId":"fenlowgrate","name":"Fenlowgrate","detected":false,"enabled":false},)"
              R"({"appId":"mirrowcliff","name":"Mirrowcliff","detected":false,"enabled":false}],)"
              R"("lastSyncAt":null})");
    EXPECT_FALSE(std::filesystem::exists(contact_sync_root()));
}

TEST_F(SyncSettings, DetectsAnInstalledExecutableOnly) {
    const auto programs = local() / "Programs";
    install(programs, "Prowlmere", "Prowlmere.exe");
    install(programs, "Vantrell", "Vantrell.exe", /*as_folder=*/true);
    install(programs, "Corvalen", "corvalen.exe");
    install(programs, "Fenlowgrate", "Fenlowgrate");     // the name without ".exe", as a Linux build names it
    install(programs, "Mirrowcliff", "mirrowcliff.exe"); // wrong case: not this product's executable
    EXPECT_TRUE(is_companion_installed("prowlmere"));
    EXPECT_FALSE(is_companion_installed("vantrell"));
    EXPECT_TRUE(is_companion_installed("corvalen"));
    EXPECT_TRUE(is_companion_installed("fenlowgrate"));
    EXPECT_FALSE(is_companion_installed("mirrowcliff"));
    // The lookup goes by key, not by display name, and case matters: "prowlmere" was found above,
    // but "Prowlmere" is no key.
    EXPECT_FALSE(is_companion_installed("Prowlmere"));
    EXPECT_FALSE(is_companion_installed("other"));

    // Under ProgramFiles and ProgramFiles(x86), where they are set.
    quill::testing::TempFolder program_files("programs");
    // Under Programs there is still only a folder named Vantrell.exe. The real file here must be
    // found all the same, so an unfit candidate in one base folder must not end the search.
    install(program_files.path(), "Vantrell", "Vantrell.exe");
    install(program_files.path() / "x86", "Mirrowcliff", "Mirrowcliff.exe");
    testing::ScopedEnv pf("ProgramFiles", program_files.path().c_str());
    testing::ScopedEnv x86("ProgramFiles(x86)", (program_files.path() / "x86").c_str());
    EXPECT_TRUE(is_companion_installed("vantrell"));
    EXPECT_TRUE(is_companion_installed("mirrowcliff"));

    // Without LOCALAPPDATA, under the XDG data folder.
    testing::ScopedEnv no_local("LOCALAPPDATA", nullptr);
    testing::ScopedEnv xdg("XDG_DATA_HOME", (local() / "xdg").c_str());
    // The file is still there under Programs in the old folder, so a false here shows that
    // LOCALAPPDATA is read anew on each call and not remembered.
    EXPECT_FALSE(is_companion_installed("prowlmere"));
    install(local() / "xdg/Programs", "Prowlmere", "Prowlmere");
    EXPECT_TRUE(is_companion_installed("prowlmere"));
}

TEST_F(SyncSettings, PreferencesFileRules) {
    const auto settings = settings_file_path();
    EXPECT_EQ(settings, contact_sync_root() / "settings/quillstone.json");
    struct Case {
        const char* text;
        const char* mode; // null: the status fails with the invalid-data sentence
        json last_sync_at;
    };
    // The mode is required and must be in lower case. The time may be absent or null, and both are
    // reported as null, but 1.0 and "17" are refused because only an integer counts. Unknown keys
    // are passed over, while text after the closing brace makes the file invalid.
    const std::vector<Case> cases{
        {R"({"mode": "live"})", "live", nullptr},
        {R"({"other": [1], "lastSyncAt": 17, "mode": "manual"})", "manual", 17},
        {R"({"mode": "live", "lastSyncAt": null})", "live", nullptr},
        {R"({"lastSyncAt": 17})", nullptr, nullptr},
        {R"({"mode": "Live"})", nullptr, nullptr},
        {R"({"mode": "live", "lastSyncAt": 1.0})", nullptr, nullptr},
        {R"({"mode": "live", "lastSyncAt": "17"})", nullptr, nullptr},
        {R"({"mode": "live"} x)", nullptr, nullptr},
        {R"([])", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        testing::put_file(settings, c.text);
        if (!c.mode) {
            EXPECT_TRUE(failure_of("contact_sync_status").starts_with("Contact Sync data is invalid: ")) << c.text;
            // The update reads first, so a damaged file is never written over.
            EXPECT_TRUE(update_failure({{"mode", "live"}}).starts_with("Contact Sync data is invalid: ")) << c.text;
            EXPECT_EQ(testing::file_text(settings), c.text);
            continue;
        }
        const json status = run_json("contact_sync_status");
        EXPECT_EQ(status["mode"], c.mode) << c.text;
        EXPECT_EQ(status["lastSyncAt"], c.last_sync_at) << c.text;
    }
}

TEST_F(SyncSettings, ConnectionFilesAreNamedByThePairAndNeverFail) {
    // The two keys are put in byte order and joined by "--", so both applications arrive at the
    // same file whichever is named first: "quillstone" and "corvalen" give corvalen--quillstone.
    // When one key begins the other, the shorter goes first.
    EXPECT_EQ(connection_file_path("quillstone", "vantrell"), connections() / "quillstone--vantrell.json");
    EXPECT_EQ(connection_file_path("quillstone", "corvalen"), connections() / "corvalen--quillstone.json");
    EXPECT_EQ(connection_file_path("ab", "a"), connections() / "a--ab.json");
    // A damaged connection file counts as not connected, whereas damaged preferences make the
    // status fail. Only a JSON true connects: "yes" and 1 do not.
    for (const char* text : {R"({"enabled": "yes"})", "", R"({"enabled": 1})", "{"}) {
        testing::put_file(connections() / "prowlmere--quillstone.json", text);
        EXPECT_EQ(peer(run_json("contact_sync_status"), "prowlmere")["enabled"], false) << text;
    }
    testing::put_file(connections() / "prowlmere--quillstone.json", R"({"enabled": true, "by": "prowlmere"})");
    EXPECT_EQ(peer(run_json("contact_sync_status"), "prowlmere")["enabled"], true);
    // Root can read a file whatever its permissions, so taking them away would prove nothing
    // there.
    if (::geteuid() != 0) {
        ::chmod((connections() / "prowlmere--quillstone.json").c_str(), 0);
        EXPECT_EQ(peer(run_json("contact_sync_status"), "prowlmere")["enabled"], false);
    }
}

TEST_F(SyncSettings, UpdateSavesTheModeBeforeItChecksThePeer) {
    // The first key is this application's own, which is not a companion of itself, and the second
    // has the wrong case. The third is a known companion that is not installed, so it gets a
    // sentence of its own.
    const std::vector<std::pair<json, std::string>> refused{
        {{{"mode", "live"}, {"appId", "quillstone"}, {"enabled", true}}, "Choose a supported companion application."},
        {{{"mode", "live"}, {"appId", "Vantrell"}, {"enabled", true}}, "Choose a supported companion application."},
        {{{"mode", "live"}, {"appId", "vantrell"}, {"enabled", true}}, "Vantrell is not installed on this device."},
    };
    for (const auto& [input, sentence] : refused) {
        // Without this, the mode "live" saved in the round before would satisfy the check below
        // even if this update saved nothing.
        std::filesystem::remove_all(contact_sync_root());
        EXPECT_EQ(update_failure(input), sentence) << input.dump();
        EXPECT_EQ(run_json("contact_sync_status")["mode"], "live") << input.dump();
        EXPECT_FALSE(std::filesystem::exists(connections())) << input.dump();
    }
    // An unknown mode is refused by the argument reader, before anything is read or written.
    std::filesystem::remove_all(contact_sync_root());
    EXPECT_THROW(run("contact_sync_update", {{"input", {{"mode", "LIVE"}}}}), commands::InvalidArguments);
    EXPECT_FALSE(std::filesystem::exists(contact_sync_root()));
}

TEST_F(SyncSettings, ConnectsAndDisconnects) {
    install(local() / "Programs", "Prowlmere", "Prowlmere.exe");
    json status = update({{"mode", "live"}, {"appId", "prowlmere"}, {"enabled", true}});
    EXPECT_EQ(status["mode"], "live");
    EXPECT_EQ(peer(status, "prowlmere"),
              (json{{"appId", "prowlmere"}, {"name", "Prowlmere"}, {"detected", true}, {"enabled", true}}));
    // Both files are compared to the byte. The time that has not been set yet is written as null
    // and not left out.
    EXPECT_EQ(testing::file_text(connections() / "prowlmere--quillstone.json"), "{\n  \"enabled\": true\n}");
    EXPECT_EQ(testing::file_text(settings_file_path()), "{\n  \"mode\": \"live\",\n  \"lastSyncAt\": null\n}");
    EXPECT_EQ(enabled_peer_keys(), std::vector<std::string>{"prowlmere"});

    // Uninstalled, it stays connected until the user disconnects it, which needs no installation.
    std::filesystem::remove_all(local() / "Programs");
    status = run_json("contact_sync_status");
    EXPECT_EQ(peer(status, "prowlmere")["detected"], false);
    EXPECT_EQ(peer(status, "prowlmere")["enabled"], true);
    EXPECT_EQ(enabled_peer_keys(), std::vector<std::string>{"prowlmere"});
    // The file stays and now says false; disconnecting does not delete it.
    status = update({{"mode", "manual"}, {"appId", "prowlmere"}, {"enabled", false}});
    EXPECT_EQ(peer(status, "prowlmere")["enabled"], false);
    EXPECT_EQ(testing::file_text(connections() / "prowlmere--quillstone.json"), "{\n  \"enabled\": false\n}");
    EXPECT_TRUE(enabled_peer_keys().empty());

    // With only one of the two given, only the mode changes.
    status = update({{"mode", "live"}, {"appId", "vantrell"}, {"enabled", nullptr}});
    EXPECT_EQ(status["mode"], "live");
    EXPECT_FALSE(std::filesystem::exists(connections() / "quillstone--vantrell.json"));
}

TEST_F(SyncSettings, PeersKeepTheirOrder) {
    // Written straight to the files, which avoids the installation check of the update command.
    // The order of writing differs from the expected one on purpose: the result follows the fixed
    // order of the peers in the status.
    for (const char* key : {"mirrowcliff", "prowlmere", "vantrell"})
        write_connection_setting("quillstone", key, {true});
    EXPECT_EQ(enabled_peer_keys(), (std::vector<std::string>{"prowlmere", "vantrell", "mirrowcliff"}));
}

TEST_F(SyncSettings, LastSyncTimeSurvivesAModeChange) {
    // The update writes the mode and the time into one file, so it has to carry over the 1234 it
    // read before.
    write_contact_sync_preferences(settings_file_path(), {ContactSyncMode::manual, 1234});
    EXPECT_EQ(update({{"mode", "live"}})["lastSyncAt"], 1234);
}

} // namespace
} // namespace quill::contactsync
