#include "app/start_hooks.h"

#include <iostream>

#include "app/launch_args.h"

namespace quill::app {

// The email bridge is not part of this build yet: there is nothing to start.
void start_email_bridge_if_enabled(commands::AppHandle&, const std::filesystem::path&) {}

bool spawn_vantrell_request_from_args(commands::AppHandle&, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& working_folder, bool) {
    const auto request = find_request_path(arguments, working_folder);
    if (!request) return false;
    // Sibling-product requests are not handled by this build yet; say so rather than pretend to answer.
    std::cerr << "Sibling-product requests are not handled by this build; ignored: " << request->string() << std::endl;
    return false;
}

} // namespace quill::app
