// Shared helpers of the storage and core tests: a temporary folder per test and a text listing of a database's schema.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "storage/database.h"

namespace quill::testing {

// A fresh folder, removed with its contents at the end of the test.
class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quill-core-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buffer.data();
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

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
                                                  "pragma_index_xinfo('" + name + "') WHERE key = 1 ORDER BY seqno"))
                columns += (columns.empty() ? "" : ", ") + col;
            out += "  index " + row + " (" + columns + ")\n";
        }
        for (const auto& row : query_rows(db, "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM "
                                              "pragma_foreign_key_list('" + table + "') ORDER BY id, seq"))
            out += "  foreign key " + row + "\n";
    }
    for (const auto& row : query_rows(db, "SELECT type, name, tbl_name FROM sqlite_master WHERE type <> 'table' "
                                          "ORDER BY name"))
        out += "object " + row + "\n";
    return out;
}

// Every row of every table and every stored definition, to tell whether anything changed.
inline std::string dump(storage::Connection& db) {
    std::string out;
    for (const auto& row : query_rows(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name")) out += row + "\n";
    for (const auto& table : query_rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        for (const auto& row : query_rows(db, "SELECT * FROM \"" + table + "\" ORDER BY rowid"))
            out += table + ": " + row + "\n";
    }
    return out;
}

} // namespace quill::testing
