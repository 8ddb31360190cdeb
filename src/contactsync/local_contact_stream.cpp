/*
 * A reader thread with its own database connection first makes the definitions and the row count
 * available, then queues batches of rows, which for_each takes out on the caller's thread. One
 * mutex guards the queue and the flags, and one condition variable announces changes in both
 * directions: rows to take, and room for more. A failure is kept as an exception and thrown again
 * on the caller's thread. Destruction stops the reader and joins it.
 */
#include "contactsync/local_contact_stream.h"

#include <algorithm>

#include "commands/errors.h"
#include "storage/database.h"

namespace quill::contactsync {

namespace {

// Rows handed on together, and how many such batches the reading may be ahead: a few megabytes at most, so that
// reading ahead never holds the table.
constexpr std::size_t kBatchRows = 512;
// 8 batches of 512 rows queue at most 4096, besides the batch being filled and the one being
// taken.
constexpr std::size_t kBatchesAhead = 8;

// Thrown through the row reading once nobody takes any more rows.
struct Stopped {};

// The marks are indexed by own entry, so the highest entry counts, not the number of rows: entries
// 2 and 5 need 6 places.
std::size_t entries_named(const InStepRows& rows) {
    std::size_t count = 0;
    for (const auto& [id, row] : rows)
        count = std::max(count, row.entry + 1);
    return count;
}

} // namespace

LocalContactStream::LocalContactStream(std::filesystem::path database, InStepRows in_step)
    : database_(std::move(database)), in_step_(std::move(in_step)), in_step_marks_(entries_named(in_step_)),
      reader_([this] { read_rows(); }) {}

LocalContactStream::~LocalContactStream() {
    {
        // Set under the lock, or the reader could check the flag, miss the wake-up and sleep on
        // while join waits.
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

void LocalContactStream::read_rows() {
    std::exception_ptr failure;
    try {
        auto db = storage::open_database(database_);
        CustomFieldDefinitions definitions = load_custom_field_definitions(db);
        const std::size_t count = count_local_contacts(db);
        {
            // Nothing writes the definitions or the count once started_ is set, so both threads
            // then read them without the lock.
            std::lock_guard guard(lock_);
            definitions_ = std::move(definitions);
            expected_count_ = count;
            started_ = true;
        }
        changed_.notify_all();
        std::vector<LocalContact> batch;
        batch.reserve(kBatchRows);
        for_each_local_contact(
            db, definitions_,
            [&](LocalContact& local) {
                batch.push_back(std::move(local));
                if (batch.size() < kBatchRows) return;
                // The row callback returns nothing, so an exception is the way to end the reading
                // early.
                if (!hand_on(std::move(batch))) throw Stopped{};
                batch = {};
                batch.reserve(kBatchRows);
            },
            in_step_.empty() ? nullptr : &in_step_, &in_step_marks_);
        if (!batch.empty() && !hand_on(std::move(batch))) return;
    } catch (const Stopped&) {
        return;
    } catch (const storage::SqliteError& e) {
        failure = std::make_exception_ptr(commands::UserError(e.what()));
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard guard(lock_);
        failure_ = failure;
        finished_ = true;
    }
    changed_.notify_all();
}

bool LocalContactStream::hand_on(std::vector<LocalContact>&& batch) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return stopping_ || batches_.size() < kBatchesAhead; });
    if (stopping_) return false;
    batches_.push_back(std::move(batch));
    guard.unlock();
    changed_.notify_all();
    return true;
}

void LocalContactStream::wait_for_start() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return started_ || finished_; });
    if (!started_) std::rethrow_exception(failure_);
}

const CustomFieldDefinitions& LocalContactStream::definitions() {
    wait_for_start();
    return definitions_;
}

std::size_t LocalContactStream::expected_count() {
    wait_for_start();
    return expected_count_;
}

void LocalContactStream::for_each(const std::function<void(LocalContact&)>& take) {
    for (;;) {
        std::vector<LocalContact> batch;
        {
            std::unique_lock guard(lock_);
            changed_.wait(guard, [&] { return !batches_.empty() || finished_; });
            if (batches_.empty()) {
                // Looked at only when the queue is empty, so rows read before a failure still
                // reach the caller.
                if (failure_) std::rethrow_exception(failure_);
                return;
            }
            batch = std::move(batches_.front());
            batches_.pop_front();
        }
        changed_.notify_all();
        for (auto& local : batch)
            take(local);
    }
}

} // namespace quill::contactsync
