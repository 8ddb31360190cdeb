// Reading a row by column name with the storage type of each value checked.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "storage/database.h"
#include "storage/row.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::TempFolder;

// The row holds a value of each SQLite storage class, so a test can pair a C++ type with a
// matching or a wrong column. Members are destroyed in reverse order, so the connection goes
// before the folder that holds its file.
class RowReading : public ::testing::Test {
  protected:
    void SetUp() override {
        // The column free has no declared type, so SQLite applies no conversion to it and 'yes'
        // stays text.
        db.exec("CREATE TABLE t (i INTEGER, r REAL, s TEXT, b BLOB, n INTEGER, free);"
                "INSERT INTO t VALUES (7, 2.5, 'text', x'0102', NULL, 'yes')");
    }
    // The sentence of the failure that reading `name` as T gives, or "<read>".
    template <class T> std::string failure(const char* name) {
        auto query = db.prepare("SELECT * FROM t");
        // The Row is built before the first step and read after it, so it follows the query's
        // current row and is no snapshot.
        const Row row(query);
        // A fatal ASSERT needs a function returning void, so this helper has to use EXPECT.
        EXPECT_TRUE(query.step());
        try {
            row.get<T>(name);
        } catch (const SqliteError& e) {
            return e.what();
        }
        return "<read>";
    }

    TempFolder dir;
    Connection db = open_database(dir.path() / "row.sqlite3");
};

TEST_F(RowReading, ColumnsAreFoundByNameWhereverTheSelectPutsThem) {
    // Column i stands at index 0, 4 and 2 in these selects, and s at 1, 2 and 0, so a read by
    // fixed position would fail.
    for (const char* sql : {"SELECT i, s FROM t", "SELECT r, b, s, free, i FROM t", "SELECT s, 1 AS extra, i FROM t"}) {
        auto query = db.prepare(sql);
        const Row row(query);
        ASSERT_TRUE(query.step());
        EXPECT_EQ(row.get<std::int64_t>("i"), 7) << sql;
        EXPECT_EQ(row.get<std::string>("s"), "text") << sql;
    }
    auto query = db.prepare("SELECT i AS renamed, r, b, n FROM t");
    const Row row(query);
    ASSERT_TRUE(query.step());
    EXPECT_EQ(row.get<int>("renamed"), 7);
    EXPECT_EQ(row.get<double>("r"), 2.5);
    EXPECT_EQ(row.get<Blob>("b"), (Blob{1, 2}));
    EXPECT_EQ(row.get<std::optional<std::int64_t>>("n"), std::nullopt);
    EXPECT_TRUE(row.is_null("n"));
    EXPECT_EQ(row.get<std::optional<std::int64_t>>("renamed"), 7);
}

TEST_F(RowReading, AValueOfAnotherStorageTypeOrANullIntoAPlainTypeFailsTheRead) {
    EXPECT_EQ(failure<bool>("free"), "column free holds text where an integer is expected");
    EXPECT_EQ(failure<std::int64_t>("s"), "column s holds text where an integer is expected");
    EXPECT_EQ(failure<std::int64_t>("r"), "column r holds a real where an integer is expected");
    EXPECT_EQ(failure<std::int64_t>("n"), "column n holds NULL where an integer is expected");
    // An optional admits NULL only; a value of another storage type still fails.
    EXPECT_EQ(failure<std::optional<bool>>("free"), "column free holds text where an integer is expected");
    EXPECT_EQ(failure<std::string>("i"), "column i holds an integer where text is expected");
    EXPECT_EQ(failure<std::string>("b"), "column b holds a blob where text is expected");
    EXPECT_EQ(failure<std::string>("n"), "column n holds NULL where text is expected");
    EXPECT_EQ(failure<double>("s"), "column s holds text where a real is expected");
    EXPECT_EQ(failure<Blob>("s"), "column s holds text where a blob is expected");
    // A whole number is a number: a real read of an integer passes.
    EXPECT_EQ(failure<double>("i"), "<read>");
}

TEST_F(RowReading, AnUnknownOrSharedNameCannotBeRead) {
    EXPECT_EQ(failure<std::int64_t>("missing"), "no column named missing");
    // The table has one row, so the self join gives one row too, with two result columns named i.
    auto query = db.prepare("SELECT a.i, b.i FROM t a, t b");
    const Row row(query);
    ASSERT_TRUE(query.step());
    EXPECT_THROW(row.get<std::int64_t>("i"), SqliteError);
}

TEST_F(RowReading, AnIntegerOutsideTheRangeOfIntFails) {
    // 4294967296 is 2 to the power 32, so cutting it to a 32-bit int would silently give 0.
    db.exec("UPDATE t SET i = 4294967296");
    EXPECT_EQ(failure<int>("i"), "column i holds an integer out of range");
    EXPECT_EQ(failure<std::int64_t>("i"), "<read>");
}

} // namespace
} // namespace quill::storage
