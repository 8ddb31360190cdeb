#include "storage/sqlite.h"

#include <climits>
#include <utility>

#include <sqlite3.h>

namespace quill::storage {
namespace {

[[noreturn]] void throw_error(sqlite3* db, int rc) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    throw SqliteError(code, message ? message : sqlite3_errstr(rc));
}

int checked_length(std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) throw SqliteError(SQLITE_TOOBIG, "string or blob too big");
    return static_cast<int>(size);
}

} // namespace

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

void Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) throw_error(db_, rc);
}

Statement& Statement::bind(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    check_bind(sqlite3_bind_double(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    // A non-null pointer even for an empty view, so '' is bound and not NULL.
    check_bind(sqlite3_bind_text(stmt_, index, value.empty() ? "" : value.data(), checked_length(value.size()),
                                 SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::bind(int index, std::span<const std::uint8_t> value) {
    if (value.empty()) {
        check_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
    } else {
        check_bind(sqlite3_bind_blob(stmt_, index, value.data(), checked_length(value.size()), SQLITE_TRANSIENT));
    }
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement's own error is the precise one; reset so it can be run again.
    const std::string message = sqlite3_errmsg(db_);
    const int code = sqlite3_extended_errcode(db_);
    sqlite3_reset(stmt_);
    throw SqliteError(code, message);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::is_null(int index) const {
    return sqlite3_column_type(stmt_, index) == SQLITE_NULL;
}

int Statement::column_count() const {
    return sqlite3_column_count(stmt_);
}

ColumnType Statement::column_type(int index) const {
    switch (sqlite3_column_type(stmt_, index)) {
    case SQLITE_INTEGER:
        return ColumnType::integer;
    case SQLITE_FLOAT:
        return ColumnType::real;
    case SQLITE_TEXT:
        return ColumnType::text;
    case SQLITE_BLOB:
        return ColumnType::blob;
    default:
        return ColumnType::null;
    }
}

std::string Statement::column_name(int index) const {
    const char* name = sqlite3_column_name(stmt_, index);
    return name ? std::string(name) : std::string();
}

template <> std::int64_t Statement::column<std::int64_t>(int index) const {
    return sqlite3_column_int64(stmt_, index);
}

template <> int Statement::column<int>(int index) const {
    return sqlite3_column_int(stmt_, index);
}

template <> bool Statement::column<bool>(int index) const {
    return sqlite3_column_int64(stmt_, index) != 0;
}

template <> double Statement::column<double>(int index) const {
    return sqlite3_column_double(stmt_, index);
}

template <> std::string Statement::column<std::string>(int index) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return text ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

template <> Blob Statement::column<Blob>(int index) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return data ? Blob(data, data + size) : Blob();
}

// ---- Connection ----

Connection::Connection(const std::filesystem::path& path, int flags) {
    const std::string name = path.string();
    if (name.find('\0') != std::string::npos) throw SqliteError(SQLITE_CANTOPEN, "the path contains a NUL character");
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open still hands back a handle that carries the message and must be closed.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
        close();
        throw SqliteError(code, message);
    }
    sqlite3_extended_result_codes(db_, 1);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::close() noexcept {
    // close_v2 defers the close until statements still alive are finalized, so no order of destruction leaks.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Connection::exec(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string cause = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw SqliteError(sqlite3_extended_errcode(db_), cause);
    }
}

Statement Connection::prepare(std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v2(db_, sql.data(), checked_length(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw_error(db_, rc);
    }
    if (!stmt) throw SqliteError(SQLITE_MISUSE, "the statement text is empty");
    return Statement(db_, stmt);
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(db_);
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(db_);
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

// ---- Transaction ----

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
    connection_.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
    rollback();
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    open_ = false;
}

void Transaction::rollback() noexcept {
    if (!open_) return;
    open_ = false;
    // SQLite rolls back by itself after some errors (a full disk, an interrupt); then there is nothing to end.
    if (!connection_.in_transaction()) return;
    try {
        connection_.exec("ROLLBACK");
    } catch (const SqliteError&) {
        // Nothing more can be done here; closing the connection rolls back what is left.
    }
}

} // namespace quill::storage
