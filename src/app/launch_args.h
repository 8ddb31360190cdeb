// The command-line arguments the program understands. Matches are of whole arguments and case-sensitive; the
// program path (first element) takes part in the search like any other.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quill::app {

inline constexpr std::string_view kHiddenFlag = "--hidden";
inline constexpr std::string_view kHeadlessFlag = "--headless";
inline constexpr std::string_view kRequestFlag = "--vantrell-integration";

// What the program is asked to print and end with, before it does anything else.
enum class InfoRequest { none, help, version };

// "--help" or "-h" asks for the usage, "--version" or "-V" for the version; the first of them counts. The request
// path after "--vantrell-integration" is a file name, never one of these flags.
InfoRequest find_info_request(const std::vector<std::string>& arguments);

bool has_argument(const std::vector<std::string>& arguments, std::string_view flag);

// The request file named by the argument after the first "--vantrell-integration", whatever it holds: none when
// that flag is last or absent, or the argument is empty. A relative path is taken against `working_folder`.
std::optional<std::filesystem::path> find_request_path(const std::vector<std::string>& arguments,
                                                       const std::filesystem::path& working_folder);

// No window: asked for with "--headless", or no display to show one on.
bool runs_headless(const std::vector<std::string>& arguments);

} // namespace quill::app
