#include "app/start_hooks.h"

#include "app/launch_args.h"
#include "bridge/vantrell_worker.h"

namespace quill::app {

// The email bridge is not part of this build yet: there is nothing to start.
void start_email_bridge_if_enabled(commands::AppHandle&, const std::filesystem::path&) {}

bool spawn_vantrell_request_from_args(bridge::VantrellRequests& requests, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_folder, bool launch) {
    auto request = find_request_path(arguments, working_folder);
    if (!request) return false;
    requests.start(std::move(*request), launch);
    return true;
}

} // namespace quill::app
