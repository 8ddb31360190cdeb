// Internal to the records library: the marker written in place of a secret in redacted summaries.
#pragma once

#include <string_view>

namespace quill::records {

inline constexpr std::string_view kRedacted = "<redacted>";

} // namespace quill::records
