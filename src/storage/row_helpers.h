// The helpers every table's owner uses around one statement: the sentence of a row that must exist and does not,
// reading exactly one row by id, and turning a database failure into the user's "Unable to ...: " sentence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/errors.h"
#include "storage/row.h"
#include "storage/sqlite.h"

namespace quill::storage {

// The cause given when a row that must exist does not.
inline constexpr std::string_view kNoRow = "Query returned no rows";

inline SqliteError no_row() {
    return SqliteError(0, std::string(kNoRow));
}

inline commands::UserError storage_failure(std::string_view action, std::string_view cause) {
    return commands::UserError(std::string(action) + std::string(cause));
}

// Reads the one row that `sql` (with ?1 = id) answers through `map`; a missing row throws no_row().
template <class Map> auto read_one_by_id(Connection& db, std::string_view sql, std::int64_t id, Map map) {
    auto query = db.prepare(sql);
    query.bind(1, id);
    const Row row(query);
    if (!query.step()) throw no_row();
    return map(row);
}

// Runs `work` and turns a database failure into `action` followed by the database's text.
template <class Work> auto or_fail(std::string_view action, Work work) {
    try {
        return work();
    } catch (const SqliteError& e) {
        throw storage_failure(action, e.what());
    }
}

// Deletes the row of the statement `sql` (?1 = id); a missing row is no error.
inline void delete_by_id(Connection& db, std::string_view sql, std::int64_t id, std::string_view action) {
    or_fail(action, [&] { db.prepare(sql).bind(1, id).run(); });
}

} // namespace quill::storage
