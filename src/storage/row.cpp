#include "storage/row.h"

#include <limits>

#include <sqlite3.h>

namespace quill::storage {
namespace {

std::string_view type_name(ColumnType type) {
    switch (type) {
    case ColumnType::integer:
        return "an integer";
    case ColumnType::real:
        return "a real";
    case ColumnType::text:
        return "text";
    case ColumnType::blob:
        return "a blob";
    case ColumnType::null:
        break;
    }
    return "NULL";
}

[[noreturn]] void mismatch(std::string_view name, ColumnType found, ColumnType wanted) {
    throw SqliteError(SQLITE_MISMATCH, "column " + std::string(name) + " holds " + std::string(type_name(found)) +
                                           " where " + std::string(type_name(wanted)) + " is expected");
}

} // namespace

Row::Row(const Statement& statement) : statement_(statement) {
    const int count = statement.column_count();
    for (int i = 0; i < count; ++i) {
        const auto [at, added] = columns_.emplace(statement.column_name(i), i);
        if (!added) at->second = -1;
    }
}

int Row::index_of(std::string_view name) const {
    const auto found = columns_.find(name);
    if (found == columns_.end()) throw SqliteError(SQLITE_RANGE, "no column named " + std::string(name));
    if (found->second < 0) throw SqliteError(SQLITE_RANGE, "two columns are named " + std::string(name));
    return found->second;
}

int Row::checked(std::string_view name, ColumnType wanted) const {
    const int index = index_of(name);
    const ColumnType found = statement_.column_type(index);
    if (found != wanted) mismatch(name, found, wanted);
    return index;
}

bool Row::is_null(std::string_view name) const {
    return statement_.is_null(index_of(name));
}

template <> std::int64_t Row::get<std::int64_t>(std::string_view name) const {
    return statement_.column<std::int64_t>(checked(name, ColumnType::integer));
}

template <> int Row::get<int>(std::string_view name) const {
    const std::int64_t value = get<std::int64_t>(name);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw SqliteError(SQLITE_MISMATCH, "column " + std::string(name) + " holds an integer out of range");
    return static_cast<int>(value);
}

template <> bool Row::get<bool>(std::string_view name) const {
    return get<std::int64_t>(name) != 0;
}

template <> double Row::get<double>(std::string_view name) const {
    const int index = index_of(name);
    const ColumnType found = statement_.column_type(index);
    // An integer is a number too: SQLite stores a whole real of a column without REAL affinity as an integer.
    if (found != ColumnType::real && found != ColumnType::integer) mismatch(name, found, ColumnType::real);
    return statement_.column<double>(index);
}

template <> std::string Row::get<std::string>(std::string_view name) const {
    return statement_.column<std::string>(checked(name, ColumnType::text));
}

template <> Blob Row::get<Blob>(std::string_view name) const {
    return statement_.column<Blob>(checked(name, ColumnType::blob));
}

template <class T> T read_column(const Row& row, std::string_view name) {
    return row.get<T>(name);
}

template std::int64_t read_column<std::int64_t>(const Row&, std::string_view);
template bool read_column<bool>(const Row&, std::string_view);
template double read_column<double>(const Row&, std::string_view);
template std::string read_column<std::string>(const Row&, std::string_view);
template std::optional<std::int64_t> read_column<std::optional<std::int64_t>>(const Row&, std::string_view);
template std::optional<bool> read_column<std::optional<bool>>(const Row&, std::string_view);
template std::optional<double> read_column<std::optional<double>>(const Row&, std::string_view);
template std::optional<std::string> read_column<std::optional<std::string>>(const Row&, std::string_view);

} // namespace quill::storage
