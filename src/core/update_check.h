// Asking the maker's update service whether a newer installer exists. The program only reports the answer: it
// downloads nothing and compares no version numbers itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/url.h"
#include "version.h"

namespace quill::commands {
class JsonWriter;
}

namespace quill::core {

inline constexpr std::string_view kUpdateProduct = "Quillstone";
inline constexpr std::chrono::milliseconds kUpdateTimeLimit{15000};
// An update answer is a few hundred bytes; anything past this is no answer of the service.
inline constexpr std::size_t kUpdateBodyLimit = 1024 * 1024;

struct UpdateCheckResult {
    bool configured = true;
    bool available = false;
    std::string current_version{kAppVersion};
    std::optional<std::string> latest_version;
    std::optional<std::string> notes;
    std::optional<std::string> download_url;
    std::string message;
};
void write_json(commands::JsonWriter &w, const UpdateCheckResult &r);

// Checks with the built-in service configuration. Throws commands::UserError.
UpdateCheckResult check_for_updates();

// Checks against this endpoint (no query of its own) within the time limit; the built-in check and the tests
// use it.
UpdateCheckResult check_for_updates_at(const Url &endpoint, std::chrono::milliseconds time_limit = kUpdateTimeLimit);

// Turns the service's status code and body into the result, or throws commands::UserError.
UpdateCheckResult interpret_update_answer(long status, std::string_view body);

} // namespace quill::core
