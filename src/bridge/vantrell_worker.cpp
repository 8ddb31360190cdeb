/*
 * Runs each request on the task pool and decides when a process started for a request may end.
 * Every start is counted before it is queued and must be matched by exactly one call to finished,
 * whichever way the request ends. The count, the pending exit and the exit code share one mutex,
 * as workers and callers touch them from different threads.
 */
#include "bridge/vantrell_worker.h"

#include "bridge/vantrell_folder.h"
#include "bridge/vantrell_request.h"
#include "bridge/vantrell_response.h"
#include "commands/invocation.h"
#include "commands/task_pool.h"

namespace quill::bridge {

VantrellRequests::VantrellRequests(commands::AppHandle& app, commands::TaskPool& pool,
                                   std::filesystem::path database_path, std::shared_ptr<mail::Transport> transport)
    : app_(app), pool_(pool), database_path_(std::move(database_path)), transport_(std::move(transport)) {}

void VantrellRequests::start(std::filesystem::path request_path, bool exit_after_response) {
    {
        // Counting comes before submitting, since the worker could otherwise finish first and take
        // the count below zero.
        std::lock_guard lock(mutex_);
        ++in_flight_;
        if (exit_after_response) exit_pending_ = true;
    }
    // The callbacks hold this pointer, which keeps the object alive while they exist. The object
    // must already be owned by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    const bool queued =
        pool_.submit([self, request_path, exit_after_response] { self->answer(request_path, exit_after_response); },
                     [self, exit_after_response] { self->finished(exit_after_response, false); });
    if (!queued) finished(exit_after_response, false);
}

void VantrellRequests::answer(const std::filesystem::path& request_path, bool exit_after_response) {
    // Named before the request is looked at, so a refused request is still answered beside the path given.
    const std::filesystem::path response_path = vantrell_response_path(request_path);
    records::IntegrationResponse response;
    try {
        response = handle_vantrell_request(database_path_, request_path, *transport_);
    } catch (const std::exception&) {
        response = vantrell_failure_response("unknown", "The Quillstone integration worker stopped unexpectedly.");
    }
    bool written = false;
    try {
        write_vantrell_response(response_path, vantrell_response_json(response), prepare_vantrell_folder());
        written = true;
    } catch (const std::exception&) {
        // Nowhere to say it: the sibling product sees no response file.
    }
    finished(exit_after_response, written);
}

void VantrellRequests::finished(bool exit_after_response, bool written) {
    std::lock_guard lock(mutex_);
    --in_flight_;
    // Only the request that asked for the exit sets the code. If it finishes with 0 while another
    // is running, the count is still 1 and nothing happens; the other then brings it to 0 and the
    // process exits with the stored 0.
    if (exit_after_response) exit_code_ = written ? 0 : 1;
    if (exit_pending_ && in_flight_ == 0) app_.request_exit(exit_code_);
}

void VantrellRequests::keep_running() {
    std::lock_guard lock(mutex_);
    exit_pending_ = false;
}

bool VantrellRequests::exit_pending() const {
    std::lock_guard lock(mutex_);
    return exit_pending_;
}

} // namespace quill::bridge
