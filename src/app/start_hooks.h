// The places in the start-up where the email bridge and sibling-product requests come in.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quill::commands {
class AppHandle;
class StateRegistry;
class TaskPool;
} // namespace quill::commands
namespace quill::bridge {
class VantrellRequests;
}

namespace quill::app {

// Builds the email bridge's state and registers it, starting its server (its protocol work on `pool`) when the
// stored switch is on. Never fails the start-up: a start that fails leaves "quil.unavailable" on standard error.
void start_email_bridge_if_enabled(commands::AppHandle& app, const std::filesystem::path& database_path,
                                   commands::StateRegistry& registry, commands::TaskPool& pool);
// Stops the bridge's server as the program ends, before the task pool goes.
void stop_email_bridge(commands::StateRegistry& registry);

// Takes a sibling-product request named on the command line and starts its worker; true when it took one.
// `launch` is true at start-up (the process ends after answering) and false for a second start (the process keeps
// running). A relative path is taken against `working_folder`, the launching process's folder.
bool spawn_vantrell_request_from_args(bridge::VantrellRequests& requests, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_folder, bool launch);

} // namespace quill::app
