#include "app/background_loop.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace quill::app {

BackgroundLoop::BackgroundLoop(std::chrono::milliseconds period, Pass pass)
    : thread_([period, pass = std::move(pass)](std::stop_token stop) {
          std::mutex mutex;
          std::condition_variable_any wake;
          while (!stop.stop_requested()) {
              {
                  std::unique_lock lock(mutex);
                  // Returns at once when stop is requested, so exit never waits for a period to run out.
                  (void)wake.wait_for(lock, stop, period, [] { return false; });
              }
              if (stop.stop_requested()) break;
              try {
                  pass(stop);
              } catch (const std::exception&) {
                  // A pass's failure stays inside the loop; the next pass runs as usual.
              }
          }
      }) {}

BackgroundLoop::~BackgroundLoop() {
    stop();
}

void BackgroundLoop::stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
}

} // namespace quill::app
