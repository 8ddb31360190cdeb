// The local records of a one-off message that has been sent: the usage event that counts it against the account's
// daily limits, and the Sent copy the inbox lists.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "inbox/sent_copy.h"

namespace quill::outbox {

// Writes the usage event on its own first, so that a failing Sent copy never loses the count of a message that
// went out, then the Sent copy (all of it or none). Never throws: answers the sentences of the records that could
// not be written, joined by a space, or nothing.
std::optional<std::string> record_sent_message(const std::filesystem::path& database_path, const inbox::SentCopy& copy);

} // namespace quill::outbox
