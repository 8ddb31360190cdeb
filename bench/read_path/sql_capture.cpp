/*
 * Copies the SQL of statements as SQLite starts them. install() registers an automatic extension
 * that puts a trace callback on connections opened later, and the callback adds to one shared list
 * while the flag is set by begin() and not yet cleared by end(). A mutex guards the list, as
 * connections may run on different threads.
 */
#include "sql_capture.h"

#include <atomic>
#include <mutex>

#include <sqlite3.h>

namespace bench {

namespace {

std::mutex mutex;
std::atomic<bool> capturing{false};
std::vector<std::string> statements;

int on_trace(unsigned type, void*, void* statement, void* text) {
    if (type != SQLITE_TRACE_STMT || !capturing.load()) return 0;
    // A trigger's statements are reported with a leading comment; the statement that fired it is already here.
    if (std::string_view(static_cast<const char*>(text)).starts_with("--")) return 0;
    char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(statement));
    // SQLite gives null when memory runs out or the expanded text is over its length limit; such a
    // statement is left out of the list.
    if (!expanded) return 0;
    std::lock_guard lock(mutex);
    statements.emplace_back(expanded);
    sqlite3_free(expanded);
    return 0;
}

int trace_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &on_trace, nullptr);
    return SQLITE_OK;
}

} // namespace

void SqlCapture::install() {
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&trace_connection));
}

void SqlCapture::begin() {
    std::lock_guard lock(mutex);
    statements.clear();
    capturing = true;
}

std::vector<std::string> SqlCapture::end() {
    capturing = false;
    std::lock_guard lock(mutex);
    return std::move(statements);
}

} // namespace bench
