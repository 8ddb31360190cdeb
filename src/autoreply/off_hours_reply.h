// Which off-hours reply text answers a sender.
#pragma once

#include <string_view>

#include "autoreply/off_hours_settings.h"

namespace quill::autoreply {

using OffHoursEntry = std::map<std::string, records::OffHoursReply>::value_type;

// The entry of `settings.replies` that answers, or null. Tried in order: the contact language, its primary
// subtag, the default language (each normalised; keys compared with ASCII case ignored), then the first reply in
// key order. Only a reply whose subject and body are both non-blank counts.
const OffHoursEntry* pick_off_hours_reply(const OffHoursSettings& settings, std::string_view contact_language);

} // namespace quill::autoreply
