// The main thread's loop when there is no window: runs posted work in order until an exit is asked for.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace quill::app {

class MainLoop {
  public:
    // Queues work for the main thread; ignored once an exit has been asked for.
    void post(std::function<void()> work);
    // The first request wins; later ones change nothing.
    void request_exit(int code);
    // Runs posted work until an exit is asked for; gives its code.
    int run();
    // The code of the first exit asked for, if any; for a program whose main thread runs another loop.
    std::optional<int> exit_code();

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> work_;
    std::optional<int> exit_code_;
};

} // namespace quill::app
