#include <algorithm>

#include <sqlite3.h>

#include "storage/session.h"

namespace quill::storage::detail {

sqlite3_stmt* StatementCache::take(std::string_view sql) {
    for (auto& entry : entries_) {
        if (entry.in_use || entry.sql != sql) continue;
        entry.in_use = true;
        entry.last_used = ++clock_;
        return entry.stmt;
    }
    return nullptr;
}

bool StatementCache::keep(std::string_view sql, sqlite3_stmt* stmt) {
    if (entries_.size() >= kCapacity) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (!it->in_use && (oldest == entries_.end() || it->last_used < oldest->last_used)) oldest = it;
        }
        if (oldest == entries_.end()) return false;
        sqlite3_finalize(oldest->stmt);
        entries_.erase(oldest);
    }
    entries_.push_back({std::string(sql), stmt, true, ++clock_});
    return true;
}

void StatementCache::give_back(sqlite3_stmt* stmt) noexcept {
    // A failed last step is reported again by reset; it was already thrown to whoever ran the statement.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [stmt](const Entry& e) { return e.stmt == stmt; });
    if (it != entries_.end()) it->in_use = false;
}

void StatementCache::clear() noexcept {
    for (const auto& entry : entries_)
        sqlite3_finalize(entry.stmt);
    entries_.clear();
}

Session::~Session() {
    statements.clear();
    // close_v2: a handle whose statements are somehow still alive closes when the last one is finalized.
    sqlite3_close_v2(db);
}

} // namespace quill::storage::detail
