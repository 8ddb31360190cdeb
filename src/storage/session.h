// What a Connection object stands for: one open SQLite handle with the statements it keeps for reuse, and the
// file it was opened on. Internal to storage; shared by the connection, its statements and the pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quill::storage::detail {

// Prepared statements kept by text. Compiling a statement costs more than running a small one, and the commands
// prepare the same few texts again and again.
class StatementCache {
  public:
    static constexpr std::size_t kCapacity = 48;

    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    // An idle statement of exactly this text, now in use; nullptr when there is none.
    sqlite3_stmt* take(std::string_view sql);
    // Keeps a newly prepared statement, in use, evicting the least recently used idle one when full; false when
    // every kept statement is in use (the caller then finalizes the statement itself).
    bool keep(std::string_view sql, sqlite3_stmt* stmt);
    // A statement taken or kept here, done with: reset, its bindings cleared, idle again.
    void give_back(sqlite3_stmt* stmt) noexcept;
    // Finalizes every kept statement; none may be in use.
    void clear() noexcept;

    std::size_t size() const { return entries_.size(); }

  private:
    struct Entry {
        std::string sql;
        sqlite3_stmt* stmt;
        bool in_use;
        std::uint64_t last_used;
    };
    std::vector<Entry> entries_;
    std::uint64_t clock_ = 0;
};

struct Session {
    explicit Session(sqlite3* handle) : db(handle) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    // Finalizes the kept statements, then closes the handle.
    ~Session();

    sqlite3* db;
    StatementCache statements;
    // The file as opened, so that a pooled handle is never reused for another file at the same path.
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // PRAGMA query_only as last set on this handle.
    bool query_only = false;
};

} // namespace quill::storage::detail
