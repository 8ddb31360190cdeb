// A background loop on a thread of its own: one pass every period, stoppable within a fraction of a second.
#pragma once

#include <chrono>
#include <functional>
#include <stop_token>
#include <thread>

namespace quill::app {

class BackgroundLoop {
  public:
    using Pass = std::function<void(std::stop_token)>;

    // Starts the thread; the first pass runs after one period.
    BackgroundLoop(std::chrono::milliseconds period, Pass pass);
    // Stops and joins.
    ~BackgroundLoop();
    BackgroundLoop(const BackgroundLoop&) = delete;
    BackgroundLoop& operator=(const BackgroundLoop&) = delete;

    void stop();

  private:
    std::jthread thread_;
};

} // namespace quill::app
