// Asking the maker's update service whether a newer installer exists. The program only reports the answer: it
// downloads nothing and compares no version numbers itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/url.h"
#include "records/core_results.h"
#include "version.h"

namespace quill::core {

inline constexpr std::string_view kUpdateProduct = "Quillstone";
inline constexpr std::chrono::milliseconds kUpdateTimeLimit{15000};
// An update answer is a few hundred bytes; anything past this is no answer of the service.
inline constexpr std::size_t kUpdateBodyLimit = 1024 * 1024;

// Checks with the built-in service configuration. Throws commands::UserError.
records::UpdateCheckResult check_for_updates();

// Checks against this endpoint (no query of its own) within the time limit; the built-in check and the tests
// use it.
records::UpdateCheckResult check_for_updates_at(const Url& endpoint,
                                                std::chrono::milliseconds time_limit = kUpdateTimeLimit);

// Turns the service's status code and body into the result, or throws commands::UserError.
records::UpdateCheckResult interpret_update_answer(long status, std::string_view body);

} // namespace quill::core
