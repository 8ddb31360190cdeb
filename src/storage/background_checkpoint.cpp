#include "storage/background_checkpoint.h"

#include <string>
#include <utility>

#include "storage/database.h"

namespace quill::storage {

namespace {

int autocheckpoint_limit(Connection& db) {
    auto query = db.prepare("PRAGMA wal_autocheckpoint");
    return query.step() ? query.column<int>(0) : 1000;
}

} // namespace

BackgroundCheckpoint::BackgroundCheckpoint(Connection& writer, std::filesystem::path database)
    : writer_(writer), database_(std::move(database)), thread_([this] { run(); }) {
    try {
        writer_limit_ = autocheckpoint_limit(writer_);
        writer_.exec("PRAGMA wal_autocheckpoint = 0");
        active_ = true;
    } catch (const SqliteError&) {
        // The writer then checkpoints as before, which is slower but no less correct.
    }
}

BackgroundCheckpoint::~BackgroundCheckpoint() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    if (!active_) return;
    try {
        writer_.exec("PRAGMA wal_autocheckpoint = " + std::to_string(writer_limit_));
    } catch (const SqliteError&) {
        // The pool closes a connection left with other settings rather than handing it out again.
    }
}

void BackgroundCheckpoint::after_commit() {
    if (!active_) return;
    {
        std::lock_guard lock(mutex_);
        wanted_ = true;
    }
    wake_.notify_all();
}

void BackgroundCheckpoint::run() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return wanted_ || stopping_; });
            if (stopping_) return;
            wanted_ = false;
        }
        try {
            // PASSIVE: copies what no reader still needs and waits for nobody; what it leaves, the next one takes.
            open_database(database_).exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception&) {
            // A copy that failed is made by the next one, or by the next commit elsewhere once this object ends.
        }
    }
}

} // namespace quill::storage
