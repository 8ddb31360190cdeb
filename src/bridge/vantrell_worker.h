// Request files handed to the program on its command line: each one answered by a worker on the task pool. A
// process started only for a request ends once it has answered, with 0 when its response was written and 1 when
// it was not, and only when no other request is still being answered.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "mail/transport.h"

namespace quill::commands {
class AppHandle;
class TaskPool;
} // namespace quill::commands

namespace quill::bridge {

class VantrellRequests : public std::enable_shared_from_this<VantrellRequests> {
  public:
    VantrellRequests(commands::AppHandle& app, commands::TaskPool& pool, std::filesystem::path database_path,
                     std::shared_ptr<mail::Transport> transport);

    // Starts the worker of one request; `exit_after_response` for the request the process was started for.
    void start(std::filesystem::path request_path, bool exit_after_response);
    // A later launch has shown the window: the process now stays for the user.
    void keep_running();
    // Whether the process is waiting to end once its requests are answered.
    bool exit_pending() const;

  private:
    void answer(const std::filesystem::path& request_path, bool exit_after_response);
    void finished(bool exit_after_response, bool written);

    commands::AppHandle& app_;
    commands::TaskPool& pool_;
    const std::filesystem::path database_path_;
    const std::shared_ptr<mail::Transport> transport_;
    mutable std::mutex mutex_;
    int in_flight_ = 0;
    bool exit_pending_ = false;
    int exit_code_ = 1;
};

} // namespace quill::bridge
