// Whether a message must never get an automatic reply.
#pragma once

#include <optional>
#include <string>

#include "autoreply/pending_message.h"

namespace quill::autoreply {

// The reason a message is not answered ("Automated or no-reply sender", "Auto-Submitted message", "Bulk or list
// message", "Unsubscribe request", "Automated, security, or marketing subject"), or none.
std::optional<std::string> skip_reason_for_message(const PendingMessage& message);

} // namespace quill::autoreply
