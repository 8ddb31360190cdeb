#include "storage/database.h"

#include <system_error>

#include <sqlite3.h>

#include "storage/migrations.h"

namespace quill::storage {
namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;

void configure(Connection& db) {
    // The busy timeout comes first so that switching to WAL, which needs the write lock on a new file, waits for
    // another connection instead of failing at once.
    run_step("Unable to configure database timeout: ", [&] {
        const int rc = sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
        if (rc != SQLITE_OK) throw SqliteError(rc, sqlite3_errstr(rc));
    });
    run_step("Unable to enable database foreign keys: ", [&] { db.exec("PRAGMA foreign_keys = ON"); });
    run_step("Unable to enable database WAL mode: ", [&] {
        auto pragma = db.prepare("PRAGMA journal_mode = WAL");
        const std::string mode = pragma.step() ? pragma.column<std::string>(0) : std::string();
        // SQLite answers the mode it kept when it cannot switch; readers beside a writer need WAL.
        if (mode != "wal") throw SqliteError(SQLITE_ERROR, "the journal mode stayed " + mode);
    });
    run_step("Unable to configure database durability: ", [&] { db.exec("PRAGMA synchronous = FULL"); });
}

} // namespace

Connection open_database(const std::filesystem::path& path) {
    try {
        Connection db(path, kOpenFlags);
        configure(db);
        return db;
    } catch (const SqliteError& e) {
        throw DatabaseError(std::string("Unable to open the Quillstone database: ") + e.what());
    }
}

std::filesystem::path init_database(const std::filesystem::path& data_folder) {
    std::error_code error;
    std::filesystem::create_directories(data_folder, error);
    if (error) throw DatabaseError("Unable to create Quillstone data directory: " + error.message());
    const std::filesystem::path path = data_folder / kDatabaseFileName;
    {
        Connection db = open_database(path);
        migrate_schema(db);
        seed_starter_templates(db);
        create_bridge_tables(db);
    }
    {
        Connection db = open_database(path);
        recover_interrupted_work(db);
    }
    return path;
}

} // namespace quill::storage
