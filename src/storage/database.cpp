#include "storage/database.h"

#include <system_error>

#include <sqlite3.h>

#include "storage/connection_pool.h"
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

// The start-up sequence commits without waiting for the disk (synchronous NORMAL): in WAL mode the file stays
// consistent whatever happens, a step lost to a power cut is simply done again at the next start, and the first
// later commit at FULL makes it durable with everything before it. On a new file this saves a disk flush for every
// table and index the creation script makes. Its connection is closed, never pooled, so NORMAL reaches nobody.
Connection open_for_start_up(const std::filesystem::path& path) {
    try {
        Connection db(path, kOpenFlags);
        configure(db);
        db.exec("PRAGMA synchronous = NORMAL");
        return db;
    } catch (const SqliteError& e) {
        throw DatabaseError(std::string("Unable to open the Quillstone database: ") + e.what());
    }
}

} // namespace

Connection open_change_watch(const std::filesystem::path& path) {
    try {
        Connection db(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        const int rc = sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
        if (rc != SQLITE_OK) throw SqliteError(rc, sqlite3_errstr(rc));
        return db;
    } catch (const SqliteError& e) {
        throw DatabaseError(std::string("Unable to open the Quillstone database: ") + e.what());
    }
}

Connection open_database(const std::filesystem::path& path) {
    ConnectionPool& pool = database_pool();
    try {
        if (auto idle = pool.take(path)) return std::move(*idle);
        Connection db(path, kOpenFlags);
        configure(db);
        return pool.adopt(std::move(db));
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
        Connection db = open_for_start_up(path);
        migrate_schema(db);
        seed_starter_templates(db);
        create_bridge_tables(db);
    }
    {
        Connection db = open_for_start_up(path);
        recover_interrupted_work(db);
    }
    return path;
}

ReadOnlyScope::ReadOnlyScope() : outer_(reading_only_on_this_thread()) {
    set_reading_only_on_this_thread(true);
}

ReadOnlyScope::~ReadOnlyScope() {
    set_reading_only_on_this_thread(outer_);
}

void close_idle_connections() noexcept {
    database_pool().clear();
}

} // namespace quill::storage
