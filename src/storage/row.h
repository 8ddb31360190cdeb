// Reading a result row by column name, with each value's storage type checked as it is read.
//
// A Row is bound to one prepared statement and looks its column names up once, so a column added to a SELECT
// cannot shift the others; use an AS alias for every expression and for names that two tables share. A value of
// another storage type than the one asked for (text in an integer column, a real where an integer is expected)
// or a NULL read into a plain type fails the read with SqliteError instead of turning into 0 or an empty text;
// read a nullable column as std::optional.
//
//   auto query = db.prepare("SELECT id, name, archived_at FROM contact_custom_fields");
//   storage::Row row(query);
//   while (query.step()) {
//       auto id = row.get<std::int64_t>("id");
//       auto archived = row.get<std::optional<std::string>>("archived_at");
//   }
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "storage/sqlite.h"

namespace quill::storage {

class Row {
  public:
    // The statement must outlive the row; its column names are read here, once.
    explicit Row(const Statement& statement);

    // Supported: std::int64_t, int, bool (an integer, true when not 0), double (a real or an integer),
    // std::string (text), std::string_view (text without a copy, valid until the statement steps on), Blob, and
    // std::optional of each (NULL reads as none).
    template <class T> T get(std::string_view name) const { return get_at<T>(position(name)); }
    bool is_null(std::string_view name) const;

    // For a loop over many rows: the column's position, looked up once, and the value read by it as get reads it.
    int position(std::string_view name) const;
    template <class T> T get_at(int position) const;

  private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    // The position once its value is of this storage class; throws SqliteError otherwise.
    int checked(int position, ColumnType wanted) const;

    const Statement& statement_;
    // Index of each name; -1 marks a name that two columns carry, which cannot be read by name.
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> columns_;
};

template <> std::int64_t Row::get_at<std::int64_t>(int position) const;
template <> int Row::get_at<int>(int position) const;
template <> bool Row::get_at<bool>(int position) const;
template <> double Row::get_at<double>(int position) const;
template <> std::string Row::get_at<std::string>(int position) const;
template <> std::string_view Row::get_at<std::string_view>(int position) const;
template <> Blob Row::get_at<Blob>(int position) const;

// Row::get and Row::position through free functions, for readers that only see the class declared (a record's
// RecordSpec).
template <class T> T read_column(const Row& row, std::string_view name);
template <class T> T read_column_at(const Row& row, int position);
int column_position(const Row& row, std::string_view name);

template <class T> T Row::get_at(int position) const {
    static_assert(detail::is_optional<T>::value, "unsupported column type");
    if (statement_.is_null(position)) return std::nullopt;
    return get_at<typename detail::is_optional<T>::value_type>(position);
}

} // namespace quill::storage
