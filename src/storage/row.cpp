/*
 * Reads the columns of a statement's current row as C++ values, by name or by position, and
 * refuses a value whose SQLite storage type is not the wanted one rather than letting SQLite
 * convert it. The constructor maps names to positions once; a lookup by name goes through that
 * map, and the typed readers check the type before they fetch the value. Failures are thrown as
 * SqliteError, so a caller inside run_step reports them as a sentence with its own prefix.
 */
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

// Asking for text where the row has NULL gives "column email holds NULL where text is expected".
[[noreturn]] void mismatch(std::string_view name, ColumnType found, ColumnType wanted) {
    throw SqliteError(SQLITE_MISMATCH, "column " + std::string(name) + " holds " + std::string(type_name(found)) +
                                           " where " + std::string(type_name(wanted)) + " is expected");
}

} // namespace

// Needs only the column names, not a row, so it can be built before the first step, as
// migrate_footers does, and then used after it.
Row::Row(const Statement& statement) : statement_(statement) {
    const int count = statement.column_count();
    for (int i = 0; i < count; ++i) {
        const auto [at, added] = columns_.emplace(statement.column_name(i), i);
        // With two columns named id at 0 and 2, the entry becomes -1: only a lookup of that name
        // fails, while both stay readable by position.
        if (!added) at->second = -1;
    }
}

int Row::position(std::string_view name) const {
    const auto found = columns_.find(name);
    if (found == columns_.end()) throw SqliteError(SQLITE_RANGE, "no column named " + std::string(name));
    if (found->second < 0) throw SqliteError(SQLITE_RANGE, "two columns are named " + std::string(name));
    return found->second;
}

// The type is asked before the value is fetched, since SQLite leaves it undefined after a
// conversion. NULL counts as a mismatch too.
int Row::checked(int position, ColumnType wanted) const {
    const ColumnType found = statement_.column_type(position);
    if (found != wanted) mismatch(statement_.column_name(position), found, wanted);
    return position;
}

// An unknown or doubled name throws here, so a misspelt column never passes for NULL.
bool Row::is_null(std::string_view name) const {
    return statement_.is_null(position(name));
}

template <> std::int64_t Row::get_at<std::int64_t>(int position) const {
    return statement_.column<std::int64_t>(checked(position, ColumnType::integer));
}

template <> int Row::get_at<int>(int position) const {
    const std::int64_t value = get_at<std::int64_t>(position);
    // 2147483648 fits the 64-bit read but not a 32-bit int; it throws here instead of turning
    // negative in the cast.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw SqliteError(SQLITE_MISMATCH,
                          "column " + statement_.column_name(position) + " holds an integer out of range");
    return static_cast<int>(value);
}

template <> bool Row::get_at<bool>(int position) const {
    // Any integer but 0 is true, so 2 is too.
    return get_at<std::int64_t>(position) != 0;
}

template <> double Row::get_at<double>(int position) const {
    const ColumnType found = statement_.column_type(position);
    // An integer is a number too: SQLite stores a whole real of a column without REAL affinity as an integer.
    if (found != ColumnType::real && found != ColumnType::integer)
        mismatch(statement_.column_name(position), found, ColumnType::real);
    return statement_.column<double>(position);
}

template <> std::string Row::get_at<std::string>(int position) const {
    return statement_.column<std::string>(checked(position, ColumnType::text));
}

// The view owns no text: copy it if it must outlive the statement's next step.
template <> std::string_view Row::get_at<std::string_view>(int position) const {
    return statement_.column<std::string_view>(checked(position, ColumnType::text));
}

template <> Blob Row::get_at<Blob>(int position) const {
    return statement_.column<Blob>(checked(position, ColumnType::blob));
}

template <class T> T read_column(const Row& row, std::string_view name) {
    return row.get<T>(name);
}

template <class T> T read_column_at(const Row& row, int position) {
    return row.get_at<T>(position);
}

int column_position(const Row& row, std::string_view name) {
    return row.position(name);
}

// The template bodies are in this file, so a type used elsewhere needs its line here or the link
// fails.
template std::int64_t read_column<std::int64_t>(const Row&, std::string_view);
template bool read_column<bool>(const Row&, std::string_view);
template double read_column<double>(const Row&, std::string_view);
template std::string read_column<std::string>(const Row&, std::string_view);
template std::optional<std::int64_t> read_column<std::optional<std::int64_t>>(const Row&, std::string_view);
template std::optional<bool> read_column<std::optional<bool>>(const Row&, std::string_view);
template std::optional<double> read_column<std::optional<double>>(const Row&, std::string_view);
template std::optional<std::string> read_column<std::optional<std::string>>(const Row&, std::string_view);

// Text by position comes as a view, by name as an owned string.
template std::int64_t read_column_at<std::int64_t>(const Row&, int);
template bool read_column_at<bool>(const Row&, int);
template double read_column_at<double>(const Row&, int);
template std::string_view read_column_at<std::string_view>(const Row&, int);
template std::optional<std::int64_t> read_column_at<std::optional<std::int64_t>>(const Row&, int);
template std::optional<bool> read_column_at<std::optional<bool>>(const Row&, int);
template std::optional<double> read_column_at<std::optional<double>>(const Row&, int);
template std::optional<std::string_view> read_column_at<std::optional<std::string_view>>(const Row&, int);

} // namespace quill::storage
