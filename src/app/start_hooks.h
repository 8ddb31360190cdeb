// The places in the start-up where the email bridge and sibling-product requests come in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quill::commands {
class AppHandle;
}

namespace quill::app {

// Starts the email bridge when its stored switch is on. Never fails the start-up.
void start_email_bridge_if_enabled(commands::AppHandle& app, const std::filesystem::path& database_path);

// Takes a sibling-product request named on the command line; true when it took one. `launch` is true at
// start-up (the process ends after answering) and false for a second start (the process keeps running).
bool spawn_vantrell_request_from_args(commands::AppHandle& app, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_folder, bool launch);

} // namespace quill::app
