// Idle configured connections, kept so that a command does not pay for opening the file, setting its pragmas and
// reading the schema on every call. Internal to storage: callers use open_database (database.h).
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "storage/sqlite.h"

namespace quill::storage {

class ConnectionPool {
  public:
    // Enough for the command thread, the readers, the background loops and a few tasks at once; beyond it the
    // oldest idle connection closes.
    static constexpr std::size_t kMaxIdle = 8;

    ConnectionPool() = default;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // The most recently used idle connection to the file now at `path`, or none. A connection whose file was
    // replaced or removed since it was opened is closed, never handed out.
    std::optional<Connection> take(const std::filesystem::path& path);
    // A connection just opened and configured, to come back here when dropped.
    Connection adopt(Connection fresh);
    // Called when a pooled Connection is dropped. Only a connection left as it was handed out is kept: no
    // transaction open, no statement still alive, foreign keys still on. Anything else is closed.
    void give_back(std::shared_ptr<detail::Session> session) noexcept;
    // Closes every idle connection.
    void clear() noexcept;

  private:
    // Sets PRAGMA query_only to what this thread's ReadOnlyScope asks for, if the handle differs.
    static void match_thread(detail::Session& session);

    std::mutex mutex_;
    std::deque<std::shared_ptr<detail::Session>> idle_; // most recently returned last
};

// The pool open_database draws from.
ConnectionPool& database_pool();

// Whether a ReadOnlyScope is alive on this thread.
bool reading_only_on_this_thread();
void set_reading_only_on_this_thread(bool on);

} // namespace quill::storage
