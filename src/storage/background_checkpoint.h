// Moves the checkpoints of a long series of large commits (an import's batches) off the committing connection.
//
// A commit that leaves the log over its limit copies the log into the database file before it returns, so every
// batch of a large write would wait for its own copy. While a BackgroundCheckpoint is alive, its connection skips
// those copies, and each call of after_commit() has a thread of its own make the copy on another connection while
// the writer goes on with its next batch. The copy never blocks the writer; the log restarts from its beginning
// once a copy has caught up, so it stays about one batch long.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "storage/sqlite.h"

namespace quill::storage {

class BackgroundCheckpoint {
  public:
    // `writer` must outlive this object; its own checkpoints resume when this object ends.
    BackgroundCheckpoint(Connection& writer, std::filesystem::path database);
    ~BackgroundCheckpoint();
    BackgroundCheckpoint(const BackgroundCheckpoint&) = delete;
    BackgroundCheckpoint& operator=(const BackgroundCheckpoint&) = delete;

    // Asks for a copy of what has been committed so far; a copy already asked for and not begun covers it.
    void after_commit();

  private:
    void run();

    Connection& writer_;
    std::filesystem::path database_;
    int writer_limit_ = 1000;
    // Whether the writer's own checkpoints are switched off (and so after_commit has work to do).
    bool active_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool wanted_ = false;
    bool stopping_ = false;
    // Started last, once every member it uses is there.
    std::thread thread_;
};

} // namespace quill::storage
