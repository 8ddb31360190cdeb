#include <sqlite3.h>

#include <fstream>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "app/application.h"
#include "app/background_loop.h"
#include "app/background_mode.h"
#include "app/data_folder.h"
#include "core/app_state.h"
#include "temp_folder.h"

namespace quill::app {
namespace {

TEST(DataFolder, FollowsXdgDataHomeElseTheHomeFolder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string folder;
    };
    const Case cases[] = {
        {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "/data/com.quillstone.desktop"},
        {{{"HOME", "/home/u"}}, "/home/u/.local/share/com.quillstone.desktop"},
        {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.quillstone.desktop"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/share/com.quillstone.desktop"},
    };
    for (const Case& c : cases) {
        const auto folder = resolve_data_folder([&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(folder, c.folder);
    }
}

class TempDb : public ::testing::Test {
  protected:
    void SetUp() override { path = folder / "quillstone.sqlite3"; }
    void exec(const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    quill::testing::TempFolder folder{"app"};
    std::filesystem::path path;
};

TEST_F(TempDb, BackgroundModeIsTheFlagOfTheSettingsRowAndNoneWhenUnreadable) {
    EXPECT_EQ(read_background_mode(path), std::nullopt); // no table
    exec("CREATE TABLE settings (id INTEGER PRIMARY KEY, background_mode INTEGER NOT NULL)");
    EXPECT_EQ(read_background_mode(path), std::nullopt); // no row
    exec("INSERT INTO settings VALUES (2, 1)");
    EXPECT_EQ(read_background_mode(path), std::nullopt); // only row 1 counts
    exec("INSERT INTO settings VALUES (1, 1)");
    EXPECT_EQ(read_background_mode(path), true);
    exec("UPDATE settings SET background_mode = 7 WHERE id = 1");
    EXPECT_EQ(read_background_mode(path), true);
    exec("UPDATE settings SET background_mode = 0 WHERE id = 1");
    EXPECT_EQ(read_background_mode(path), false);
    EXPECT_EQ(read_background_mode(folder / "missing" / "x.sqlite3"), std::nullopt);
}

TEST(AppState, CopiesShareTheCounterAndStartAtNow) {
    const core::AppState state = core::new_app_state(nullptr, "/d/quillstone.sqlite3");
    const core::AppState copy = core::clone_app_state(state);
    copy.sending_campaign_count->fetch_add(2);
    EXPECT_EQ(state.sending_campaign_count->load(), 2);
    EXPECT_EQ(copy.database_path, "/d/quillstone.sqlite3");
    ASSERT_GE(state.launched_at.size(), 25u);
    EXPECT_EQ(state.launched_at[10], 'T');
    EXPECT_TRUE(state.launched_at.ends_with("+00:00"));
}

TEST(BackgroundLoop, RunsItsPassEachPeriodAndStopsWhenAsked) {
    std::atomic<int> passes{0};
    BackgroundLoop loop(std::chrono::milliseconds(5), [&](std::stop_token) {
        ++passes;
        if (passes == 2) throw std::runtime_error("a pass's failure stays inside the loop");
    });
    while (passes < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    loop.stop();
    const int after = passes;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(passes, after);
}

TEST(BackgroundLoop, StopDoesNotWaitForALongPeriod) {
    // Would hang the test for an hour if stop waited for the period to run out.
    BackgroundLoop loop(std::chrono::hours(1), [](std::stop_token) {});
    loop.stop();
}

} // namespace
} // namespace quill::app
