// The start time of a scheduled campaign: an RFC 3339 date and time with its offset, turned into the UTC text
// that the scheduler compares with CURRENT_TIMESTAMP.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quill::campaigns {

// The moment `text` names: "YYYY-MM-DD", then T, t or one blank, then "hh:mm:ss" with an optional fraction,
// then Z (either case) or "+hh:mm" / "-hh:mm", and nothing else. None when the text is not of that form or names
// no real date or time.
std::optional<std::chrono::sys_time<std::chrono::microseconds>> parse_rfc3339(std::string_view text);

// The schedule text ("%Y-%m-%d %H:%M:%S" in UTC, fractions dropped) of a campaign to start at `text`, which must
// lie more than 5 seconds after `now`. Throws commands::UserError with the sentence for the page.
std::string campaign_schedule_text(std::string_view text, std::chrono::system_clock::time_point now);

} // namespace quill::campaigns
