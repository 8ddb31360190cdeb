// Reading every row of one list query with the three failures a list reports: the statement could not be
// prepared, the query could not start, or a later row could not be read. Each sentence is its beginning followed
// by the database's own text, and a failure answers no partial list. Rows are mapped through a Row (storage/row.h),
// so columns are read by name and a value of the wrong storage type is a row failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/errors.h"
#include "storage/row.h"
#include "storage/row_helpers.h"
#include "storage/sqlite.h"

namespace quill::storage {

struct ListFailures {
    std::string_view prepare; // "Unable to prepare email templates: "
    std::string_view run;     // "Unable to read email templates: "
    std::string_view row;     // "Unable to read an email template: "
};

inline Statement prepare_list(Connection& db, std::string_view sql, const ListFailures& failures) {
    try {
        return db.prepare(sql);
    } catch (const SqliteError& e) {
        throw storage_failure(failures.prepare, e.what());
    }
}

// Steps through a prepared and bound statement and maps every row with `map`, which takes a `const Row&`.
template <class Map> auto read_rows(Statement& query, const ListFailures& failures, Map map) {
    const Row row(query);
    std::vector<decltype(map(row))> rows;
    bool started = false;
    try {
        while (query.step()) {
            started = true;
            rows.push_back(map(row));
        }
    } catch (const SqliteError& e) {
        throw storage_failure(started ? failures.row : failures.run, e.what());
    }
    return rows;
}

// Prepares `sql`, binds `keys` to ?1, ?2, ... (a bind failure counts as the statement's) and reads every row.
template <class Map, class... Keys>
auto read_rows(Connection& db, std::string_view sql, const ListFailures& failures, Map map, const Keys&... keys) {
    auto query = prepare_list(db, sql, failures);
    try {
        query.bind_all(keys...);
    } catch (const SqliteError& e) {
        throw storage_failure(failures.prepare, e.what());
    }
    return read_rows(query, failures, std::move(map));
}

} // namespace quill::storage
