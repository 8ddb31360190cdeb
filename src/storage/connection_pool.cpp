#include "storage/connection_pool.h"

#include <sys/stat.h>

#include <string>

#include <sqlite3.h>

#include "storage/session.h"

namespace quill::storage {
namespace {

thread_local bool reading_only = false;

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::optional<FileId> file_id(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// A pooled handle keeps its file open, so a new file at the same path cannot have the same inode.
bool still_the_file(const detail::Session& session) {
    const auto now = file_id(session.path);
    return now && now->device == session.device && now->inode == session.inode;
}

// Taken by reference because a copy would raise the use count, and the first test would then
// reject every session.
bool left_as_handed_out(const std::shared_ptr<detail::Session>& session) {
    if (session.use_count() != 1) return false;
    // Autocommit is off while a transaction is open.
    if (sqlite3_get_autocommit(session->db) == 0) return false;
    int foreign_keys = 0;
    // The value -1 asks for the current foreign key setting without changing it.
    if (sqlite3_db_config(session->db, SQLITE_DBCONFIG_ENABLE_FKEY, -1, &foreign_keys) != SQLITE_OK) return false;
    return foreign_keys == 1;
}

} // namespace

std::optional<Connection> ConnectionPool::take(const std::filesystem::path& path) {
    const std::string name = path.string();
    // Each pass removes one matching session from the deque, so stale ones are used up and the
    // loop ends.
    for (;;) {
        std::shared_ptr<detail::Session> session;
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
                if ((*it)->path != name) continue;
                session = std::move(*it);
                // A reverse iterator's `base()` is one place past its element: with three idle
                // sessions and `it` on index 2, `it.base()` is 3 and `std::next(it).base()` is 2,
                // the one to erase.
                idle_.erase(std::next(it).base());
                break;
            }
        }
        if (!session) return std::nullopt;
        if (still_the_file(*session)) {
            match_thread(*session);
            return Connection(std::move(session), this);
        }
        // Dropped here, outside the lock: the handle closes with it.
    }
}

Connection ConnectionPool::adopt(Connection fresh) {
    auto session = std::move(fresh.session_);
    if (const auto id = file_id(session->path)) {
        session->device = id->device;
        session->inode = id->inode;
        match_thread(*session);
        return Connection(std::move(session), this);
    }
    // No file to recognise it by later (an in-memory or URI name): used once and closed.
    match_thread(*session);
    return Connection(std::move(session), nullptr);
}

void ConnectionPool::match_thread(detail::Session& session) {
    if (session.query_only == reading_only) return;
    char* message = nullptr;
    const int rc = sqlite3_exec(session.db, reading_only ? "PRAGMA query_only = 1" : "PRAGMA query_only = 0", nullptr,
                                nullptr, &message);
    // Copied first, as the next line frees the message.
    const std::string cause = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    if (rc != SQLITE_OK) throw SqliteError(rc, cause);
    // Recorded only after success, so the flag never claims a setting that failed.
    session.query_only = reading_only;
}

void ConnectionPool::give_back(std::shared_ptr<detail::Session> session) noexcept {
    if (!session || !left_as_handed_out(session)) return;
    // Declared before the lock, so it is destroyed after the unlock. A ninth idle session pushes
    // out the front one, the longest idle.
    std::shared_ptr<detail::Session> evicted;
    try {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(session));
        if (idle_.size() > kMaxIdle) {
            evicted = std::move(idle_.front());
            idle_.pop_front();
        }
    } catch (...) {
        // Without room to keep it the connection simply closes.
    }
}

void ConnectionPool::clear() noexcept {
    std::deque<std::shared_ptr<detail::Session>> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }
}

bool reading_only_on_this_thread() {
    return reading_only;
}

void set_reading_only_on_this_thread(bool on) {
    reading_only = on;
}

ConnectionPool& database_pool() {
    static ConnectionPool pool;
    return pool;
}

} // namespace quill::storage
