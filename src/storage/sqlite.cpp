/*
 * Turns SQLite's C handles into objects that end themselves when dropped, and its result codes
 * into exceptions. A connection holds its handle in a shared session; prepare() takes a statement
 * from that session's cache or compiles one, and the statement shares the session, so the handle
 * stays open while either lives. Callers bind, step, read columns, then drop the statement, which
 * returns to the cache or is finalized. Failed opens, prepares, binds, steps and execs throw with
 * the code and text read from the handle, plus the system's cause for disk errors. A transaction
 * works only through its connection's exec() and autocommit state.
 */
#include "storage/sqlite.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "storage/connection_pool.h"
#include "storage/session.h"

namespace quill::storage {
namespace {

// SQLite says only "database or disk is full" or "disk I/O error"; the system's own cause ("No space left on
// device") is what tells the user what to mend. SQLite keeps no system error for a full disk, the one cause of
// SQLITE_FULL here (no page limit is set).
std::string with_system_cause(sqlite3* db, std::string message) {
    if (!db) return message;
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
    // 0xff is 10, SQLITE_IOERR. Without the mask the detailed I/O codes would miss the test below.
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    if (primary != SQLITE_FULL && primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) return message;
    int system = sqlite3_system_errno(db);
    if (system == 0 && primary == SQLITE_FULL) system = ENOSPC;
    if (system == 0) return message;
    return message + " (" + std::strerror(system) + ")";
}

// The handle describes its latest failure, so call this before anything else uses the handle.
// Without a handle, only the generic text for rc is left.
[[noreturn]] void throw_error(sqlite3* db, int rc) {
    const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    throw SqliteError(code, with_system_cause(db, message ? message : sqlite3_errstr(rc)));
}

int checked_length(std::size_t size) {
    // SQLite takes lengths as int. A size above 2147483647 would turn negative in the cast, and
    // SQLite reads a negative text length as "up to the first NUL".
    if (size > static_cast<std::size_t>(INT_MAX)) throw SqliteError(SQLITE_TOOBIG, "string or blob too big");
    return static_cast<int>(size);
}

} // namespace

// ---- Statement ----

Statement::Statement(std::shared_ptr<detail::Session> session, sqlite3_stmt* stmt, bool cached)
    : session_(std::move(session)), stmt_(stmt), cached_(cached) {}

Statement::Statement(Statement&& other) noexcept
    : session_(std::move(other.session_)), stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(std::exchange(other.cached_, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The old statement must go back through its own session, so this comes before session_ is
        // replaced.
        release();
        session_ = std::move(other.session_);
        stmt_ = std::exchange(other.stmt_, nullptr);
        cached_ = std::exchange(other.cached_, false);
    }
    return *this;
}

Statement::~Statement() {
    release();
}

// The session is let go last: give_back needs its cache, and finalizing needs its handle still
// open. Running it twice, or on a moved-from statement, does nothing because stmt_ is then null.
void Statement::release() noexcept {
    if (stmt_) {
        if (cached_) {
            session_->statements.give_back(stmt_);
        } else {
            sqlite3_finalize(stmt_);
        }
    }
    stmt_ = nullptr;
    cached_ = false;
    session_.reset();
}

sqlite3* Statement::db() const {
    return session_ ? session_->db : nullptr;
}

void Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) throw_error(db(), rc);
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

// An empty span may carry a null pointer, which sqlite3_bind_blob would store as NULL; a
// zero-length zeroblob keeps it an empty blob. SQLITE_TRANSIENT makes SQLite copy the bytes, so
// the caller's buffer may go right after the call.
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
    const std::string message = with_system_cause(db(), sqlite3_errmsg(db()));
    // Text and code are both taken before the reset, as later calls on the handle may replace
    // them.
    const int code = sqlite3_extended_errcode(db());
    sqlite3_reset(stmt_);
    throw SqliteError(code, message);
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // The result is ignored because it only repeats the error of the last step, which step() has
    // already thrown. Resetting alone would keep the old bindings, hence the second call.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

// Ask before reading the value: a column read may convert it in place, after which SQLite no
// longer defines its type.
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
    // Read as 64 bits so that a value such as 4294967296, whose low 32 bits are zero, still counts
    // as true.
    return sqlite3_column_int64(stmt_, index) != 0;
}

template <> double Statement::column<double>(int index) const {
    return sqlite3_column_double(stmt_, index);
}

template <> std::string Statement::column<std::string>(int index) const {
    return std::string(column<std::string_view>(index));
}

template <> std::string_view Statement::column<std::string_view>(int index) const {
    // The text call comes first because it may convert the value to UTF-8, and the byte count must
    // be that of the converted text. Using the count also keeps any NUL inside the text.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return text ? std::string_view(text, static_cast<std::size_t>(size)) : std::string_view();
}

template <> Blob Statement::column<Blob>(int index) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
    const int size = sqlite3_column_bytes(stmt_, index);
    return data ? Blob(data, data + size) : Blob();
}

// ---- Connection ----

Connection::Connection(const std::filesystem::path& path, int flags) {
    const std::string name = path.string();
    // c_str() would end at the NUL, and SQLite would open a different, shorter path.
    if (name.find('\0') != std::string::npos) throw SqliteError(SQLITE_CANTOPEN, "the path contains a NUL character");
    configure_sqlite();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open still hands back a handle that carries the message and must be closed.
        const std::string message = db ? with_system_cause(db, sqlite3_errmsg(db)) : sqlite3_errstr(rc);
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        sqlite3_close_v2(db);
        throw SqliteError(code, message);
    }
    // From here on the calls return extended codes themselves, for example 787 for a foreign key
    // failure instead of plain 19.
    sqlite3_extended_result_codes(db, 1);
    session_ = std::make_shared<detail::Session>(db);
    session_->path = name;
}

Connection::Connection(std::shared_ptr<detail::Session> session, ConnectionPool* pool)
    : session_(std::move(session)), pool_(pool) {}

Connection::Connection(Connection&& other) noexcept
    : session_(std::move(other.session_)), pool_(std::exchange(other.pool_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        session_ = std::move(other.session_);
        pool_ = std::exchange(other.pool_, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    close();
}

void Connection::close() noexcept {
    // The pool is held by raw pointer, so it must outlive the connections it handed out.
    if (session_ && pool_) {
        pool_->give_back(std::move(session_));
    }
    // The handle closes with the last statement still holding it (close_v2), so no order of destruction leaks.
    session_.reset();
    pool_ = nullptr;
}

sqlite3* Connection::handle() const {
    return session_ ? session_->db : nullptr;
}

void Connection::exec(std::string_view sql) {
    sqlite3* db = handle();
    // sqlite3_exec needs a NUL-terminated string, which a view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const std::string cause = with_system_cause(db, message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw SqliteError(sqlite3_extended_errcode(db), cause);
    }
}

Statement Connection::prepare(std::string_view sql) {
    if (!session_) throw SqliteError(SQLITE_MISUSE, "the connection is closed");
    sqlite3* db = handle();
    if (sqlite3_stmt* kept = session_->statements.take(sql)) return Statement(session_, kept, true);
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v3(db, sql.data(), checked_length(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw_error(db, rc);
    }
    // Text holding only blanks or comments compiles without error but yields no statement.
    if (!stmt) throw SqliteError(SQLITE_MISUSE, "the statement text is empty");
    // The answer decides who ends the statement: when it is not kept, release() finalizes it
    // instead of giving it back.
    const bool cached = session_->statements.keep(sql, stmt);
    return Statement(session_, stmt, cached);
}

std::int64_t Connection::last_insert_rowid() const {
    return sqlite3_last_insert_rowid(handle());
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(handle());
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(handle()) == 0;
}

// ---- Transaction ----

Transaction::Transaction(Connection& connection, Mode mode) : connection_(connection) {
    // If BEGIN fails, the constructor throws and the destructor never runs, so a transaction
    // already open on this connection is not rolled back by this guard.
    connection_.exec(mode == Mode::immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
    rollback();
}

void Transaction::commit() {
    connection_.exec("COMMIT");
    // Reached only when COMMIT succeeded; after a failure such as SQLITE_BUSY the guard stays open
    // and its destructor rolls back.
    open_ = false;
}

void Transaction::rollback() noexcept {
    if (!open_) return;
    open_ = false;
    // SQLite rolls back by itself after some errors (a full disk, an interrupt); then there is nothing to end.
    if (!connection_.in_transaction()) return;
    // exec() throws on failure, and an exception leaving this noexcept function would end the
    // program.
    try {
        connection_.exec("ROLLBACK");
    } catch (const SqliteError&) {
        // Nothing more can be done here; closing the connection rolls back what is left.
    }
}

} // namespace quill::storage
