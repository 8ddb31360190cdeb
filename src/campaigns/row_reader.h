// Reading every row of one query, with the three failures every list of this subsystem reports: the statement
// could not be prepared, the query could not start, or a later row could not be read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/command_table.h"
#include "core/sqlite.h"

namespace quill::campaigns {

// The beginnings of the three sentences, each followed by the database's own text.
struct ListFailures {
    std::string_view prepare; // "Unable to prepare email templates: "
    std::string_view run;     // "Unable to read email templates: "
    std::string_view row;     // "Unable to read an email template: "
};

// Runs `sql` with `keys` bound to ?1, ?2, ... and maps every row with `map`; no partial list on failure.
template <class Map, class... Keys>
auto read_rows(core::Connection& db, std::string_view sql, const ListFailures& failures, Map map, const Keys&... keys) {
    using Row = decltype(map(std::declval<const core::Statement&>()));
    std::vector<Row> rows;
    auto fail = [](std::string_view action, const core::SqliteError& e) {
        return commands::UserError(std::string(action) + e.what());
    };
    std::optional<core::Statement> query;
    try {
        query.emplace(db.prepare(sql));
        query->bind_all(keys...);
    } catch (const core::SqliteError& e) {
        throw fail(failures.prepare, e);
    }
    bool started = false;
    try {
        while (query->step()) {
            started = true;
            rows.push_back(map(*query));
        }
    } catch (const core::SqliteError& e) {
        throw fail(started ? failures.row : failures.run, e);
    }
    return rows;
}

} // namespace quill::campaigns
