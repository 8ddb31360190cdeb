/*
 * Answers questions about the argument list by linear search, keeping no state between calls. The
 * request path and information searches both take the argument after the first request flag as its
 * value, so a change to that rule has to be made in both.
 */
#include "app/launch_args.h"

#include <algorithm>
#include <cstdlib>

namespace quill::app {

bool has_argument(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::ranges::find(arguments, flag) != arguments.end();
}

std::optional<std::filesystem::path> find_request_path(const std::vector<std::string>& arguments,
                                                       const std::filesystem::path& working_folder) {
    const auto flag = std::ranges::find(arguments, kRequestFlag);
    // The first test guards std::next, which must not be applied to end().
    if (flag == arguments.end() || std::next(flag) == arguments.end()) return std::nullopt;
    const std::string& value = *std::next(flag);
    // Taken as it stands, even when it looks like a flag: "--hidden" there names a file "--hidden".
    if (value.empty()) return std::nullopt;
    const std::filesystem::path path(value);
    return path.is_absolute() ? path : working_folder / path;
}

InfoRequest find_info_request(const std::vector<std::string>& arguments) {
    const auto request_flag = std::ranges::find(arguments, kRequestFlag);
    // When the flag is last this is end(), which the loop never visits, so nothing is skipped. For
    // "--vantrell-integration --help -V" it points at "--help", and the answer is version.
    const auto request_path = request_flag == arguments.end() ? arguments.end() : std::next(request_flag);
    for (auto argument = arguments.begin(); argument != arguments.end(); ++argument) {
        if (argument == request_path) continue;
        if (*argument == "--help" || *argument == "-h") return InfoRequest::help;
        if (*argument == "--version" || *argument == "-V") return InfoRequest::version;
    }
    return InfoRequest::none;
}

bool runs_headless(const std::vector<std::string>& arguments) {
    if (has_argument(arguments, kHeadlessFlag)) return true;
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable set to an empty string counts as unset.
        return value && *value;
    };
    // Either display variable is enough for a window.
    return !set("DISPLAY") && !set("WAYLAND_DISPLAY");
}

} // namespace quill::app
