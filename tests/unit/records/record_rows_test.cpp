// Records read from result rows through the columns named in their RecordSpec.
#include <gtest/gtest.h>

#include "commands/arg_reader.h"
#include "records/contacts_results.h"
#include "storage/database.h"
#include "storage/row.h"
#include "temp_folder.h"

namespace quill::records {
namespace {

// Gives each test a fresh database file with one table of two rows, since the fixture is built
// anew for every test.
class RecordRows : public ::testing::Test {
  protected:
    void SetUp() override {
        // The columns have no declared type, so SQLite stores each value as given. That lets the
        // second row hold the text 'x' as its id.
        db.exec(
            "CREATE TABLE s (id, email, scope, list_id, reason, created_at);"
            "INSERT INTO s VALUES (4, 'a@b.c', 'list', NULL, 'asked', 't1'), ('x', 'd@e.f', 'global', 2, '', 't2')");
    }
    std::vector<Suppression> read(const char* where) {
        // The columns in another order than the record's fields: they are found by name.
        auto query = db.prepare(std::string("SELECT created_at, reason, list_id, scope, email, id FROM s ") + where);
        // Made once before the first step and read after each one, so it must follow the
        // statement's current row.
        const storage::Row row(query);
        std::vector<Suppression> out;
        while (query.step())
            out.push_back(Suppression::record_spec().read_row(row));
        return out;
    }

    // Has to stand before db, which is opened inside this folder. Members are destroyed in reverse
    // order, so the connection goes first.
    testing::TempFolder dir;
    storage::Connection db = storage::open_database(dir.path() / "rows.sqlite3");
};

TEST_F(RecordRows, EveryColumnFieldIsReadByName) {
    const auto rows = read("WHERE rowid = 1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, 4);
    EXPECT_EQ(rows[0].email, "a@b.c");
    EXPECT_EQ(rows[0].scope, "list");
    EXPECT_EQ(rows[0].list_id, std::nullopt);
    EXPECT_EQ(rows[0].reason, "asked");
    EXPECT_EQ(rows[0].created_at, "t1");
}

TEST_F(RecordRows, AValueOfAnotherStorageTypeFailsTheRow) {
    // The text id must raise an error instead of being converted to a number.
    EXPECT_THROW(read("WHERE rowid = 2"), storage::SqliteError);
}

} // namespace
} // namespace quill::records
