#include "app/background_mode.h"

#include <sqlite3.h>

#include <memory>

namespace quill::app {

namespace {
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
}  // namespace

std::optional<bool> read_background_mode(const std::filesystem::path& database_path) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(database_path.c_str(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                                           SQLITE_OPEN_NOMUTEX,
                                       nullptr);
    std::unique_ptr<sqlite3, CloseDb> db(raw);
    if (opened != SQLITE_OK) return std::nullopt;
    sqlite3_busy_timeout(db.get(), 5000);
    sqlite3_stmt* raw_statement = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT background_mode FROM settings WHERE id = 1", -1, &raw_statement,
                           nullptr) != SQLITE_OK)
        return std::nullopt;
    std::unique_ptr<sqlite3_stmt, Finalize> statement(raw_statement);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) return std::nullopt;
    return sqlite3_column_int64(statement.get(), 0) != 0;
}

}  // namespace quill::app
