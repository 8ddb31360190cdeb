// A thin RAII layer over the SQLite C API: a connection, prepared statements with numbered parameters (?1, ?2, ...),
// typed reading of result rows, and a transaction guard that rolls back unless committed.
//
//   auto db = storage::open_database(state.database_path);
//   storage::Transaction tx(db);                                   // BEGIN IMMEDIATE
//   auto insert = db.prepare("INSERT INTO email_lists (name, purpose) VALUES (?1, ?2)");
//   insert.bind_all(name, purpose).run();
//   auto id = db.last_insert_rowid();
//   tx.commit();
//
//   auto query = db.prepare("SELECT id, name, archived_at FROM contact_custom_fields WHERE id = ?1");
//   query.bind(1, id);
//   storage::Row row(query);
//   while (query.step()) {
//       auto name = row.get<std::string>("name");
//       auto archived = row.get<std::optional<std::string>>("archived_at");
//   }
//
// Record readers read columns by name through storage::Row (storage/row.h), which also checks each value's storage
// type; reading by position is for generic listings.
//
// Every failed SQLite call throws SqliteError, whose text is SQLite's own message (the cause); callers put it into
// their "Unable to ...: " sentence.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quill::storage {

class ConnectionPool;
namespace detail {
struct Session;
} // namespace detail

class SqliteError : public std::runtime_error {
  public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    // SQLite's extended result code (SQLITE_BUSY, SQLITE_CONSTRAINT_FOREIGNKEY, ...).
    int code() const noexcept { return code_; }
    int primary_code() const noexcept { return code_ & 0xff; }

  private:
    int code_;
};

using Blob = std::vector<std::uint8_t>;

// Sets SQLite's process-wide options (memory statistics off) and initialises it, once.
// Every Connection calls it before opening; the program also calls it first thing, before any library that might
// initialise SQLite itself.
void configure_sqlite() noexcept;

// SQLite's five storage classes.
enum class ColumnType { integer, real, text, blob, null };

class Statement {
  public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as ?1 in the SQL text.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, std::span<const std::uint8_t> value);
    Statement& bind(int index, const Blob& value) { return bind(index, std::span<const std::uint8_t>(value)); }
    Statement& bind(int index, std::nullopt_t);
    // Booleans are stored as 0 and 1; any other integer type as a 64-bit integer.
    template <std::integral T> Statement& bind(int index, T value) {
        return bind(index, static_cast<std::int64_t>(value));
    }
    template <class T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    // Binds the values to ?1, ?2, ... in order.
    template <class... Values> Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances to the next row: true when one is ready, false when the statement has finished.
    bool step();
    // Runs a statement that answers no rows to its end.
    void run();
    // Ready to run again with new bindings (the old ones are cleared).
    void reset();
    // Whether the connection keeps this statement for the next prepare of the same text (see Connection::prepare).
    bool cached() const { return cached_; }

    // Reading the current row; columns are numbered from 0. Supported: std::int64_t, int, bool, double,
    // std::string, Blob, and std::optional of each (NULL reads as none; a plain type reads NULL as 0 or empty);
    // also std::string_view, SQLite's own copy of the text, valid until the row moves on.
    template <class T> T column(int index) const;
    bool is_null(int index) const;
    int column_count() const;
    // The storage class of the column's value in the current row, as SQLite keeps it (no conversion).
    ColumnType column_type(int index) const;
    // The result column's name: its AS alias, else the column's own name.
    std::string column_name(int index) const;

  private:
    friend class Connection;
    Statement(std::shared_ptr<detail::Session> session, sqlite3_stmt* stmt, bool cached);
    void check_bind(int rc) const;
    sqlite3* db() const;
    void release() noexcept;

    // Shared with the connection, so that a statement outliving its Connection object never outlives SQLite's.
    std::shared_ptr<detail::Session> session_;
    sqlite3_stmt* stmt_ = nullptr;
    bool cached_ = false;
};

class Connection {
  public:
    // Opens the file with these SQLite open flags; no configuration (see open_database for that). Closed when
    // dropped.
    Connection(const std::filesystem::path& path, int flags);
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Closes the connection, rolling back an open transaction; one from open_database goes back to its pool.
    ~Connection();

    // Runs a batch of statements (no parameters); stops at the first failure.
    void exec(std::string_view sql);
    // Prepares the first statement of the text. The connection keeps its most recent statements: a later
    // prepare of the same text, once the earlier statement is dropped, reuses it (reset, bindings cleared)
    // instead of compiling it again. A statement still alive is never handed out twice.
    Statement prepare(std::string_view sql);

    std::int64_t last_insert_rowid() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    bool in_transaction() const;
    sqlite3* handle() const;

  private:
    friend class ConnectionPool;
    Connection(std::shared_ptr<detail::Session> session, ConnectionPool* pool);
    void close() noexcept;

    std::shared_ptr<detail::Session> session_;
    // Where the connection goes back when dropped; without one it is closed.
    ConnectionPool* pool_ = nullptr;
};

// A transaction that rolls back when dropped without commit(). Use `immediate` (the default) for every
// transaction that writes: it takes the write lock at BEGIN, waiting on the busy timeout. A deferred transaction
// that reads first and then writes fails at once with "database is locked" when another connection committed in
// between, and the busy timeout cannot help it. `deferred` suits read-only snapshots.
class Transaction {
  public:
    enum class Mode { immediate, deferred };
    explicit Transaction(Connection& connection, Mode mode = Mode::immediate);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();
    // Ends the transaction now; no error when SQLite already rolled it back itself.
    void rollback() noexcept;

  private:
    Connection& connection_;
    bool open_ = true;
};

template <> std::int64_t Statement::column<std::int64_t>(int index) const;
template <> int Statement::column<int>(int index) const;
template <> bool Statement::column<bool>(int index) const;
template <> double Statement::column<double>(int index) const;
template <> std::string Statement::column<std::string>(int index) const;
template <> std::string_view Statement::column<std::string_view>(int index) const;
template <> Blob Statement::column<Blob>(int index) const;

namespace detail {
template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type { using value_type = T; };
} // namespace detail

template <class T> T Statement::column(int index) const {
    static_assert(detail::is_optional<T>::value, "unsupported column type");
    if (is_null(index)) return std::nullopt;
    return column<typename detail::is_optional<T>::value_type>(index);
}

} // namespace quill::storage
