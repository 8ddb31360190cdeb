// How the list readers of this subsystem turn storage failures into their sentences.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_table.h"
#include "core/sqlite.h"

namespace quill::contacts::detail {

inline commands::UserError failure(std::string_view action, std::string_view cause) {
    return commands::UserError(std::string(action) + std::string(cause));
}

// Prepares the statement; `action` begins the sentence of a failure ("Unable to prepare ...: ").
inline core::Statement prepare(core::Connection& db, std::string_view sql, std::string_view action) {
    try {
        return db.prepare(sql);
    } catch (const core::SqliteError& e) {
        throw failure(action, e.what());
    }
}

// Steps through every row and maps it. A failure on the first step is the query's start (`start_action`), a later
// one a row's (`row_action`); nothing is answered then, not even the rows read before it.
template <class Map>
auto read_all(core::Statement& query, Map map, std::string_view start_action, std::string_view row_action) {
    std::vector<decltype(map(query))> rows;
    bool started = false;
    try {
        while (query.step()) {
            started = true;
            rows.push_back(map(query));
        }
    } catch (const core::SqliteError& e) {
        throw failure(started ? row_action : start_action, e.what());
    }
    return rows;
}

} // namespace quill::contacts::detail
