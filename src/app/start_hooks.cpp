/*
 * Ties the bridge code to the program's start and end. The bridge goes into the state registry at
 * the start and is found there again by its type at the end, while a request file named in the
 * arguments is passed on to its worker.
 */
#include "app/start_hooks.h"

#include <iostream>

#include "app/launch_args.h"
#include "bridge/bridge.h"
#include "bridge/bridge_control.h"
#include "bridge/vantrell_worker.h"
#include "commands/invocation.h"

namespace quill::app {

void start_email_bridge_if_enabled(commands::AppHandle&, const std::filesystem::path& database_path,
                                   commands::StateRegistry& registry, commands::TaskPool& pool) {
    registry.put(bridge::start_email_bridge_if_enabled(database_path, pool, std::cerr));
}

void stop_email_bridge(commands::StateRegistry& registry) {
    // With no bridge registered, stopping does nothing.
    if (const auto bridge = registry.find<bridge::Bridge>()) bridge::stop_email_bridge_server(*bridge);
}

bool spawn_vantrell_request_from_args(bridge::VantrellRequests& requests, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_folder, bool launch) {
    auto request = find_request_path(arguments, working_folder);
    // A flag that is absent, last or followed by an empty argument starts no request.
    if (!request) return false;
    requests.start(std::move(*request), launch);
    return true;
}

} // namespace quill::app
