// The one database file of the program and the only way to reach it.
//
// Every operation opens its own connection with open_database(state.database_path), uses it on one thread and
// drops it when done; there is no pool. The RAII layer (connection, statements, transactions) is storage/sqlite.h.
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

// Opens one connection: read-write, created when missing, foreign keys on, WAL journal, synchronous FULL and a
// 5-second busy timeout. Throws DatabaseError.
Connection open_database(const std::filesystem::path& path);

// Creates the data folder and the database file, brings the schema up to date, seeds the starter content and
// recovers work interrupted by an unclean exit; answers the database path. Called once at start-up, before
// anything else touches the database. Throws DatabaseError.
std::filesystem::path init_database(const std::filesystem::path& data_folder);

} // namespace quill::storage
