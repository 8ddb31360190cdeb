// The contacts table read on a thread of its own, a batch of rows ahead of whoever takes them, so that a pass
// can read its own snapshot while the rows are being read, and compare each contact while the next ones are.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "contactsync/publishing.h"

namespace quill::contactsync {

class LocalContactStream {
  public:
    // Starts reading at once; a failure to open or read the database is answered by the calls below. The rows
    // `in_step` names with their fingerprint are not handed on but marked (see in_step_marks).
    explicit LocalContactStream(std::filesystem::path database, InStepRows in_step = {});
    ~LocalContactStream();
    LocalContactStream(const LocalContactStream&) = delete;
    LocalContactStream& operator=(const LocalContactStream&) = delete;

    // The custom-field definitions, and how many rows there were before the rows were read (a hint). Wait until
    // they are read; throw commands::UserError with SQLite's text.
    const CustomFieldDefinitions& definitions();
    std::size_t expected_count();

    // Hands every row to `take` as for_each_local_contact does; called once. Throws commands::UserError with
    // SQLite's text once the rows read before the failure have been handed on.
    void for_each(const std::function<void(LocalContact&)>& take);
    // Once for_each has returned: by own entry, the fingerprint of the row found in step with it, else 0.
    const std::vector<std::uint64_t>& in_step_marks() const { return in_step_marks_; }

  private:
    void read_rows();
    bool hand_on(std::vector<LocalContact>&& batch);
    void wait_for_start();

    std::filesystem::path database_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool started_ = false;  // the definitions and the count are read, or the reading failed
    bool finished_ = false; // every row is in `batches_`, or the reading failed
    bool stopping_ = false; // nobody takes any more rows
    std::exception_ptr failure_;
    std::deque<std::vector<LocalContact>> batches_;
    CustomFieldDefinitions definitions_;
    std::size_t expected_count_ = 0;
    const InStepRows in_step_;
    std::vector<std::uint64_t> in_step_marks_; // written by the reading thread alone until it has finished
    std::thread reader_;                       // last, so that it starts once everything above exists
};

} // namespace quill::contactsync
