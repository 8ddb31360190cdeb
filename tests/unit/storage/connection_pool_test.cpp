#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "schema_listing.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::query_text;
using quill::testing::TempFolder;

// A file with one table of three rows, and the pool left without idle connections of earlier tests.
class PooledDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        close_idle_connections();
        auto db = open_database(path);
        db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, value TEXT NOT NULL);"
                "INSERT INTO t (id, value) VALUES (1, 'one'), (2, 'two'), (3, 'three');");
    }
    void TearDown() override { close_idle_connections(); }

    TempFolder dir{"pool"};
    std::filesystem::path path = dir.path() / "pool.sqlite3";
};

TEST_F(PooledDatabase, ADroppedConnectionIsHandedOutAgainConfigured) {
    sqlite3* first = nullptr;
    {
        auto db = open_database(path);
        first = db.handle();
    }
    auto again = open_database(path);
    EXPECT_EQ(again.handle(), first);
    EXPECT_EQ(query_text(again, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(query_text(again, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_text(again, "PRAGMA synchronous"), "2");
    // Held at the same time, two connections are never the same one.
    auto other = open_database(path);
    EXPECT_NE(other.handle(), again.handle());
}

// A statement dropped in the middle of its rows holds a read snapshot until it is reset; a pooled connection that
// kept it would answer from before later commits.
TEST_F(PooledDatabase, AReusedConnectionSeesChangesCommittedMeanwhile) {
    {
        auto reader = open_database(path);
        auto rows = reader.prepare("SELECT value FROM t ORDER BY id");
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.column<std::string>(0), "one");
    }
    {
        auto writer = open_database(path);
        auto held = open_database(path); // the reader's connection is idle; this one takes it out of the pool
        Transaction tx(writer);
        writer.prepare("UPDATE t SET value = ?1 WHERE id = 1").bind(1, "uno").run();
        tx.commit();
        EXPECT_EQ(query_text(held, "SELECT value FROM t WHERE id = 1"), "uno");
        auto rows = held.prepare("SELECT value FROM t ORDER BY id");
        ASSERT_TRUE(rows.step());
        EXPECT_EQ(rows.column<std::string>(0), "uno");
    }
}

TEST_F(PooledDatabase, ACachedStatementStartsAfreshWithNoBindings) {
    auto db = open_database(path);
    const std::string sql = "SELECT ?1 IS NULL, (SELECT count(*) FROM t)";
    {
        auto query = db.prepare(sql);
        EXPECT_TRUE(query.cached());
        query.bind(1, 5);
        ASSERT_TRUE(query.step());
        EXPECT_EQ(query.column<int>(0), 0);
    }
    auto query = db.prepare(sql);
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.column<int>(0), 1);
    EXPECT_EQ(query.column<int>(1), 3);
}

// Nested loops over the same text: the second prepare must not hand out the statement the first still steps.
TEST_F(PooledDatabase, TheSameTextPreparedTwiceAtOnceGivesTwoStatements) {
    auto db = open_database(path);
    const std::string sql = "SELECT id FROM t ORDER BY id";
    auto outer = db.prepare(sql);
    std::vector<std::string> pairs;
    while (outer.step()) {
        auto inner = db.prepare(sql);
        while (inner.step())
            pairs.push_back(std::to_string(outer.column<int>(0)) + std::to_string(inner.column<int>(0)));
    }
    EXPECT_EQ(pairs, (std::vector<std::string>{"11", "12", "13", "21", "22", "23", "31", "32", "33"}));
}

TEST_F(PooledDatabase, ManyDistinctTextsStayCorrectPastTheCacheSize) {
    auto db = open_database(path);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) {
            auto query = db.prepare("SELECT " + std::to_string(i) + " + count(*) FROM t");
            ASSERT_TRUE(query.step());
            EXPECT_EQ(query.column<int>(0), i + 3);
        }
    }
}

// What a holder changed on its connection must not reach the next holder.
TEST_F(PooledDatabase, AConnectionNotLeftAsHandedOutIsClosedNotPooled) {
    struct Case {
        const char* name;
        void (*leave)(Connection&);
    };
    const Case cases[] = {
        {"open transaction",
         [](Connection& db) {
             db.exec("BEGIN IMMEDIATE");
             db.exec("UPDATE t SET value = 'uncommitted' WHERE id = 2");
         }},
        {"foreign keys off", [](Connection& db) { db.exec("PRAGMA foreign_keys = OFF"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto db = open_database(path);
            c.leave(db);
        }
        auto next = open_database(path);
        EXPECT_EQ(query_text(next, "PRAGMA foreign_keys"), "1");
        EXPECT_FALSE(next.in_transaction());
        EXPECT_EQ(query_text(next, "SELECT value FROM t WHERE id = 2"), "two");
    }
}

TEST_F(PooledDatabase, AStatementOutlivingItsConnectionKeepsItOutOfThePool) {
    std::optional<Statement> kept;
    sqlite3* handle = nullptr;
    {
        auto db = open_database(path);
        handle = db.handle();
        kept.emplace(db.prepare("SELECT value FROM t WHERE id = 3"));
    }
    auto next = open_database(path);
    EXPECT_NE(next.handle(), handle);
    ASSERT_TRUE(kept->step());
    EXPECT_EQ(kept->column<std::string>(0), "three");
}

// A new file at the same path (the data folder removed and made again) is a new database: an idle connection to
// the removed file must not answer for it.
TEST_F(PooledDatabase, ANewFileAtTheSamePathGetsItsOwnConnection) {
    { auto db = open_database(path); } // idle in the pool, holding the old file open
    for (const auto* suffix : {"", "-wal", "-shm"})
        std::filesystem::remove(path.string() + suffix);
    auto db = open_database(path);
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM sqlite_master WHERE name = 't'"), "0");
}

TEST_F(PooledDatabase, InAReadOnlyScopeChangesAreRefusedAndAfterItAllowed) {
    {
        const ReadOnlyScope reading;
        auto db = open_database(path);
        EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), "3");
        try {
            db.prepare("DELETE FROM t").run();
            FAIL() << "a read-only scope let a change through";
        } catch (const SqliteError& e) {
            EXPECT_EQ(e.primary_code(), 8 /* SQLITE_READONLY */) << e.what();
        }
        { const ReadOnlyScope nested; }
        auto again = open_database(path);
        EXPECT_THROW(again.exec("INSERT INTO t (value) VALUES ('x')"), SqliteError) << "the nested scope ended it";
    }
    // The same pooled connection, now for a thread that may write.
    auto db = open_database(path);
    db.prepare("DELETE FROM t WHERE id = 3").run();
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), "2");
    // Another thread's scope is its own.
    std::thread([this] {
        const ReadOnlyScope reading;
        auto other = open_database(path);
        EXPECT_THROW(other.exec("DELETE FROM t"), SqliteError);
    }).join();
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), "2");
}

// Threads taking and returning connections all the time: each connection has one holder at a time (SQLite was
// opened without its own mutex, so sharing one would corrupt it or fail with misuse) and no change is lost.
TEST_F(PooledDatabase, ThreadsNeverShareAConnectionAndLoseNoChange) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 60;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < kRounds; ++i) {
                    auto db = open_database(path);
                    if (i % 3 == 0) {
                        Transaction tx(db);
                        db.prepare("INSERT INTO t (value) VALUES (?1)").bind(1, std::to_string(t)).run();
                        tx.commit();
                    } else {
                        auto query = db.prepare("SELECT count(*) FROM t WHERE value = ?1");
                        query.bind(1, std::to_string(t));
                        if (!query.step() || query.column<int>(0) != (i + 2) / 3) ++failures;
                    }
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    auto db = open_database(path);
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM t"), std::to_string(3 + kThreads * kRounds / 3));
}

} // namespace
} // namespace quill::storage
