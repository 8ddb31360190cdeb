// Text listings of a database for tests: rows of a query, a database's whole schema and its whole contents.
#pragma once

#include <string>
#include <vector>

#include "storage/database.h"

namespace quill::testing {

// Each row's columns joined by '|', null as "<null>".
inline std::vector<std::string> query_rows(storage::Connection& db, const std::string& sql) {
    std::vector<std::string> rows;
    auto query = db.prepare(sql);
    while (query.step()) {
        std::string row;
        for (int i = 0; i < query.column_count(); ++i) {
            if (i) row += '|';
            row += query.is_null(i) ? std::string("<null>") : query.column<std::string>(i);
        }
        rows.push_back(row);
    }
    return rows;
}

// The first row, or "<none>".
inline std::string query_text(storage::Connection& db, const std::string& sql) {
    const auto rows = query_rows(db, sql);
    return rows.empty() ? std::string("<none>") : rows.front();
}

// Every table with its columns (cid|name|type|notnull|default|pk), indexes (name|unique|origin|partial and their
// columns) and foreign keys (table|from|to|on_update|on_delete), in name order. Columns of a migrated file follow
// in the order they were added, so `by_name` lists them by name and without their position.
inline std::string schema_listing(storage::Connection& db, bool by_name = false) {
    std::string out;
    for (const auto& table :
         query_rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                        "ORDER BY name")) {
        out += "table " + table + "\n";
        for (const auto& row : query_rows(db, std::string("SELECT ") + (by_name ? "" : "cid, ") +
                                                  "name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                                                  table + "')" + (by_name ? " ORDER BY name" : "")))
            out += "  column " + row + "\n";
        for (const auto& row : query_rows(db, "SELECT name, \"unique\", origin, partial FROM pragma_index_list('" +
                                                  table + "') ORDER BY name")) {
            const std::string name = row.substr(0, row.find('|'));
            std::string columns;
            for (const auto& col : query_rows(db, "SELECT coalesce(name, '<expr>'), \"desc\", coll FROM "
                                                  "pragma_index_xinfo('" +
                                                      name + "') WHERE key = 1 ORDER BY seqno"))
                columns += (columns.empty() ? "" : ", ") + col;
            out += "  index " + row + " (" + columns + ")\n";
        }
        for (const auto& row : query_rows(db, "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM "
                                              "pragma_foreign_key_list('" +
                                                  table + "') ORDER BY id, seq"))
            out += "  foreign key " + row + "\n";
    }
    for (const auto& row :
         query_rows(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE type <> 'table' ORDER BY name"))
        out += "object " + row + "\n";
    return out;
}

// Every row of every table and every stored definition, to tell whether anything changed.
inline std::string dump(storage::Connection& db) {
    std::string out;
    for (const auto& row : query_rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name"))
        out += row + "\n";
    // A virtual table's rows are those of its shadow tables, listed with them; a table without row ids is listed
    // in key order.
    for (const auto& table : query_rows(db, "SELECT name || iif(sql LIKE '%WITHOUT ROWID%', '|1', '|0') FROM "
                                            "sqlite_master WHERE type = 'table' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                                            "ORDER BY name")) {
        const std::string name = table.substr(0, table.size() - 2);
        const char* order = table.ends_with("|1") ? " ORDER BY 1" : " ORDER BY rowid";
        for (const auto& row : query_rows(db, "SELECT * FROM \"" + name + "\"" + order))
            out += name + ": " + row + "\n";
    }
    return out;
}

} // namespace quill::testing
