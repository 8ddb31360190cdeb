// The order in which synchronous commands may run. Commands that only read may overlap one another; a command
// that may change something runs alone. Every command starts only once each command that arrived before it and
// conflicts with it has finished, so what any command sees is exactly what it would see if all of them ran one
// at a time in arrival order: a read sent after a change sees the change, and a read sent before it does not.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quill::commands {

class CommandOrder {
  public:
    enum class Access { read, change };

    // Called with no lock held, on the submitting thread or on the thread that finished the command before.
    // `start` hands the command to the threads that run it; `refuse` answers it when it will never start.
    struct Entry {
        Access access;
        std::function<void()> start;
        std::function<void()> refuse;
    };

    // Starts the command now when nothing earlier conflicts with it, else when that has finished.
    void submit(Entry entry);
    // The command started for this entry has finished; starts what waited for it.
    void finished(Access access);
    // Refuses the waiting commands and every later one; running ones finish as usual.
    void stop();

  private:
    // Takes from the front of the queue every command that may start now.
    std::deque<Entry> admit_locked();
    static void start_all(std::deque<Entry> entries);

    std::mutex mutex_;
    std::deque<Entry> waiting_;
    std::size_t reads_running_ = 0;
    bool change_running_ = false;
    bool stopped_ = false;
};

} // namespace quill::commands
