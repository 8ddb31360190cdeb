#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "schema_listing.h"
#include "storage/background_checkpoint.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::query_text;
using quill::testing::TempFolder;

// A large commit stays in the log until a checkpoint copies it into the file; with the writer's own checkpoints
// off, only the background one can have grown the file.
TEST(BackgroundCheckpoint, CopiesTheLogIntoTheFileAndLeavesTheWriterAsItWas) {
    close_idle_connections();
    TempFolder dir{"checkpoint"};
    const auto path = dir.path() / "db.sqlite3";
    auto writer = open_database(path);
    writer.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, value TEXT NOT NULL); PRAGMA wal_checkpoint(TRUNCATE);");
    const auto empty_size = std::filesystem::file_size(path);
    {
        BackgroundCheckpoint checkpoints(writer, path);
        EXPECT_EQ(query_text(writer, "PRAGMA wal_autocheckpoint"), "0");
        writer.exec("BEGIN IMMEDIATE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                    "INSERT INTO t (value) SELECT printf('%0100d', i) FROM n; COMMIT;");
        EXPECT_EQ(std::filesystem::file_size(path), empty_size) << "the commit left its copy to the thread";
        checkpoints.after_commit();
        // The rows take over 2 MB once copied; the copy is done when the file has grown by that much.
        const auto copied = [&] { return std::filesystem::file_size(path) > empty_size + 2'000'000; };
        for (int i = 0; i < 1000 && !copied(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(copied());
    }
    EXPECT_EQ(query_text(writer, "PRAGMA wal_autocheckpoint"), "1000");
    EXPECT_EQ(query_text(writer, "SELECT count(*) FROM t"), "20000");
    close_idle_connections();
}

} // namespace
} // namespace quill::storage
