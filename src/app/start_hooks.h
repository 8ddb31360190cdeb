// The places in the start-up where the email bridge and sibling-product requests come in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quill::commands {
class AppHandle;
}
namespace quill::bridge {
class VantrellRequests;
}

namespace quill::app {

// Starts the email bridge when its stored switch is on. Never fails the start-up.
void start_email_bridge_if_enabled(commands::AppHandle& app, const std::filesystem::path& database_path);

// Takes a sibling-product request named on the command line and starts its worker; true when it took one.
// `launch` is true at start-up (the process ends after answering) and false for a second start (the process keeps
// running). A relative path is taken against `working_folder`, the launching process's folder.
bool spawn_vantrell_request_from_args(bridge::VantrellRequests& requests, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_folder, bool launch);

} // namespace quill::app
