// Small helpers shared by the content library's stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/errors.h"
#include "storage/row.h"
#include "storage/sqlite.h"

namespace quill::campaigns::detail {

// The cause given when a row that must exist does not.
inline constexpr std::string_view kNoRow = "Query returned no rows";

// Reads the one row that `sql` (with ?1 = id) answers through `map`; a missing row throws SqliteError with kNoRow.
template <class Map> auto read_one_by_id(storage::Connection& db, std::string_view sql, std::int64_t id, Map map) {
    auto query = db.prepare(sql);
    query.bind(1, id);
    const storage::Row row(query);
    if (!query.step()) throw storage::SqliteError(0, std::string(kNoRow));
    return map(row);
}

// Runs `work` and turns a database failure into `action` followed by the database's text.
template <class Work> auto or_fail(std::string_view action, Work work) {
    try {
        return work();
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(std::string(action) + e.what());
    }
}

// Deletes the row of `table`'s statement `sql` (?1 = id); a missing row is no error.
inline void delete_by_id(storage::Connection& db, std::string_view sql, std::int64_t id, std::string_view action) {
    or_fail(action, [&] { db.prepare(sql).bind(1, id).run(); });
}

} // namespace quill::campaigns::detail
