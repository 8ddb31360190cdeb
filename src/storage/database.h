// The one database file of the program and the only way to reach it.
//
// Every operation takes its own connection with open_database(state.database_path), uses it on one thread and
// drops it when done. Dropping it hands it back to a small pool of idle connections, so the next operation, on
// any thread, skips the open, the pragmas and the schema read, and finds the statements it prepared last time
// already compiled. A connection is handed out to one holder at a time and always sees every committed change.
// Leave it as you found it: end your transactions and keep the pragmas (one that is not so left is closed rather
// than pooled). The RAII layer (connection, statements, transactions) is storage/sqlite.h.
#pragma once

#include <filesystem>
#include <string_view>

#include "commands/errors.h"
#include "storage/sqlite.h"

namespace quill::storage {

// A failure to open, create or migrate the database: what() is the whole sentence ("Unable to ...: cause").
class DatabaseError : public commands::UserError {
  public:
    using commands::UserError::UserError;
};

inline constexpr std::string_view kDatabaseFileName = "quillstone.sqlite3";

// A connection to the file: read-write, created when missing, foreign keys on, WAL journal, synchronous FULL and
// a 5-second busy timeout. An idle one from the pool when there is one for the file now at that path, else newly
// opened. Throws DatabaseError.
Connection open_database(const std::filesystem::path& path);

// A reading connection of the holder's own, never pooled, for the existing file. PRAGMA data_version on it moves
// whenever any other connection commits, so a holder that keeps it can tell that nothing changed since it last
// looked. Use it on one thread at a time. Throws DatabaseError.
Connection open_change_watch(const std::filesystem::path& path);

// While alive, the connections open_database hands out on this thread refuse every change (PRAGMA query_only),
// for work that promises only to read. Scopes nest; each thread has its own.
class ReadOnlyScope {
  public:
    ReadOnlyScope();
    ~ReadOnlyScope();
    ReadOnlyScope(const ReadOnlyScope&) = delete;
    ReadOnlyScope& operator=(const ReadOnlyScope&) = delete;

  private:
    bool outer_;
};

// Closes the idle connections of the pool (they hold their files open); connections in use are not affected.
void close_idle_connections() noexcept;

// Creates the data folder and the database file, brings the schema up to date, seeds the starter content and
// recovers work interrupted by an unclean exit; answers the database path. Called once at start-up, before
// anything else touches the database. Throws DatabaseError.
std::filesystem::path init_database(const std::filesystem::path& data_folder);

} // namespace quill::storage
