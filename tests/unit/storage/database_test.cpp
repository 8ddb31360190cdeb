/*
 * Checks how a database file is created, opened and configured, and how the statement and
 * transaction wrappers behave on it. init_database() makes the folder and the schema and returns
 * the path; open_database() gives a configured connection to a path, with or without that schema.
 * Failures are expected as DatabaseError with a whole sentence, or as SqliteError with SQLite's
 * code. The temporary folder is set up before the connections in it, so they are destroyed first.
 * The last three tests share a fixture with one file and open two connections to it.
 */
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "schema_listing.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::query_text;
using quill::testing::schema_listing;
using quill::testing::TempFolder;

// The include is expanded between the equals sign and the semicolon, so the included text must be
// a string expression. It begins with a line break, which is why the comparisons put "\n" before
// the listing.
const std::string kGoldenSchema =
#include "golden_schema.inc"
    ;

TEST(Database, NewDatabaseHasTheWholeSchemaAndASecondStartOnlyMigrates) {
    TempFolder dir;
    const auto folder = dir.path() / "nested" / "data";
    const auto path = init_database(folder);
    EXPECT_EQ(path, folder / "quillstone.sqlite3");
    EXPECT_TRUE(std::filesystem::exists(path));
    {
        auto db = open_database(path);
        EXPECT_EQ("\n" + schema_listing(db), kGoldenSchema);
        // One row with id 1. The same count after the second start shows that the row is not added
        // again.
        EXPECT_EQ(query_text(db, "SELECT count(*), min(id) FROM settings"), "1|1");
    }
    EXPECT_EQ(init_database(folder), path);
    auto db = open_database(path);
    EXPECT_EQ("\n" + schema_listing(db), kGoldenSchema);
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM settings"), "1");
}

TEST(Database, EveryConnectionIsConfigured) {
    TempFolder dir;
    auto db = open_database(dir.path() / "fresh.sqlite3");
    EXPECT_EQ(query_text(db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
    // 2 is FULL. The timeout on the next line is in milliseconds and sets how long the second
    // writer further down waits.
    EXPECT_EQ(query_text(db, "PRAGMA synchronous"), "2");
    EXPECT_EQ(query_text(db, "PRAGMA busy_timeout"), "5000");
    // The start-up sequence runs at synchronous NORMAL on connections of its own; none of them is handed out.
    const auto path = init_database(dir.path() / "data");
    // The connections are held together, so each turn must be given another one; released in
    // between, a single connection could answer all three.
    std::vector<Connection> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(open_database(path));
        EXPECT_EQ(query_text(held.back(), "PRAGMA synchronous"), "2");
    }
}

TEST(Database, FailuresAreSentencesWithTheirCause) {
    TempFolder dir;
    try {
        open_database(dir.path() / "missing-folder" / "db.sqlite3");
        FAIL() << "opened a file in a missing folder";
    } catch (const DatabaseError& e) {
        // SQLite's own words say nothing of why; the system's cause follows them.
        EXPECT_EQ(std::string(e.what()),
                  "Unable to open the Quillstone database: unable to open database file (No such file or directory)");
    }

    // An ordinary file stands where a parent folder is needed, so the folder cannot be created.
    const auto blocker = dir.path() / "a-file";
    std::ofstream(blocker) << "not a folder";
    try {
        init_database(blocker / "data");
        FAIL() << "created a folder under a file";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Unable to create Quillstone data directory: ")) << e.what();
        // The system's wording of the cause can differ, so only the presence of some text after
        // the prefix is checked.
        EXPECT_GT(std::string(e.what()).size(), std::string("Unable to create Quillstone data directory: ").size());
    }

    const auto not_a_database = dir.path() / "garbage.sqlite3";
    // SQLite does not read the header on opening but with the first statement that needs the file,
    // so the failure appears in the WAL step.
    std::ofstream(not_a_database) << std::string(4096, 'x');
    try {
        open_database(not_a_database);
        FAIL() << "opened a file that is no database";
    } catch (const DatabaseError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("Unable to enable database WAL mode: ")) << e.what();
    }
}

TEST(Database, StatementsBindAndReadEveryType) {
    TempFolder dir;
    auto db = open_database(dir.path() / "types.sqlite3");
    db.exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n TEXT)");
    // Holds a zero byte, which must not end the value; the text "a\0b" with its explicit length of
    // 3 tests the same for strings.
    const Blob bytes{0, 1, 255};
    const std::optional<std::string> none;
    // The integer is -(2^53 + 1), which a double cannot hold exactly: a detour through floating
    // point would change its last digit.
    db.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind_all(std::int64_t{-9007199254740993}, 2.5, std::string("a\0b", 3), bytes, none)
        .run();
    db.prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)").bind_all(true, 0.0, "", Blob{}, "x").run();

    auto query = db.prepare("SELECT i, r, s, b, n FROM t ORDER BY rowid");
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.column<std::int64_t>(0), -9007199254740993);
    EXPECT_EQ(query.column<double>(1), 2.5);
    EXPECT_EQ(query.column<std::string>(2), std::string("a\0b", 3));
    EXPECT_EQ(query.column<Blob>(3), bytes);
    EXPECT_EQ(query.column<std::optional<std::string>>(4), std::nullopt);
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.column<bool>(0), true);
    EXPECT_FALSE(query.is_null(2)) << "an empty text is bound as '' and not NULL";
    EXPECT_FALSE(query.is_null(3)) << "an empty blob is bound as a blob and not NULL";
    EXPECT_EQ(query.column<std::optional<std::string>>(4), "x");
    EXPECT_FALSE(query.step());
}

TEST(Database, TransactionRollsBackUnlessCommitted) {
    TempFolder dir;
    auto db = open_database(dir.path() / "tx.sqlite3");
    db.exec("CREATE TABLE t (v INTEGER NOT NULL)");
    {
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES (1)");
    }
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), "0");
    // The first insert succeeds and the second throws before commit() is reached. Leaving the
    // block destroys tx, which must take back the 2 as well.
    try {
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES (2)");
        db.exec("INSERT INTO t VALUES (NULL)");
        tx.commit();
    } catch (const SqliteError& e) {
        // This is the extended result code; it tells NOT NULL from other constraints, where the
        // primary code would only say constraint.
        EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_NOTNULL);
    }
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), "0");
    {
        Transaction tx(db);
        db.exec("INSERT INTO t VALUES (3)");
        tx.commit();
    }
    EXPECT_EQ(query_text(db, "SELECT group_concat(v) FROM t"), "3");
    EXPECT_FALSE(db.in_transaction());
}

// Two connections on one file, as two operations of the program would hold them.
class TwoConnections : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.path() / "shared.sqlite3";
        auto db = open_database(path_);
        db.exec("CREATE TABLE t (v INTEGER)");
        db.exec("INSERT INTO t VALUES (1)");
    }
    TempFolder dir_;
    std::filesystem::path path_;
};

// The error must come from the Transaction constructor: the write lock is taken when the
// transaction begins, not at its first write.
TEST_F(TwoConnections, SecondWriterWaitsForTheBusyTimeoutThenFails) {
    auto first = open_database(path_);
    Transaction held(first);
    first.exec("INSERT INTO t VALUES (2)");

    auto second = open_database(path_);
    const auto started = std::chrono::steady_clock::now();
    try {
        Transaction tx(second);
        FAIL() << "took the write lock while another connection held it";
    } catch (const SqliteError& e) {
        const auto waited = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(e.primary_code(), SQLITE_BUSY);
        EXPECT_EQ(std::string("Unable to save the list: ") + e.what(), "Unable to save the list: database is locked");
        // A little under the configured 5000 ms, to leave room for the timing of SQLite's retries.
        EXPECT_GE(waited, std::chrono::milliseconds(4500));
    }
}

TEST_F(TwoConnections, SecondWriterProceedsOnceTheFirstCommits) {
    auto first = open_database(path_);
    auto held = std::make_unique<Transaction>(first);
    first.exec("INSERT INTO t VALUES (2)");
    // The commit after 300 ms falls well within the 5000 ms timeout. Until join() this thread
    // alone uses the first connection, and it refers to held, which therefore has to outlive it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held->commit();
    });
    auto second = open_database(path_);
    {
        Transaction tx(second);
        second.exec("INSERT INTO t VALUES (3)");
        tx.commit();
    }
    releaser.join();
    // group_concat has no order of its own; the inner query supplies the rows sorted.
    EXPECT_EQ(query_text(second, "SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)"), "1,2,3");
}

TEST_F(TwoConnections, ReadersSeeTheLastCommittedStateBesideAWriter) {
    auto writer = open_database(path_);
    Transaction held(writer);
    writer.exec("INSERT INTO t VALUES (2)");

    auto reader = open_database(path_);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(query_text(reader, "SELECT count(*) FROM t"), "1");
    // The limit lies below the 5 second busy timeout, so a reader that sat out the lock would
    // exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4)) << "the reader waited on the lock";
}

} // namespace
} // namespace quill::storage
