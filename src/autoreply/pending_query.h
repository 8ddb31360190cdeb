// The messages waiting for an automatic answer, as one pass takes them up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "autoreply/pending_message.h"

namespace quill::autoreply {

// The pass's values from the settings row; 0 and 1 when they cannot be read.
struct PassSettings {
    bool process_existing = false;
    std::int64_t attempt_cap = 1;
};
PassSettings read_pass_settings(const std::filesystem::path& database);

// At most 25 messages of enabled accounts, oldest first: not from a blocked sender or one of the program's own
// accounts, not in a Sent, Drafts, Spam or Trash folder, without history or with a due retry or an abandoned
// claim, and (unless existing mail is processed) received since the start and cached since the activation.
// Throws commands::UserError with the pass-ending sentences.
std::vector<PendingMessage> read_pending_messages(const std::filesystem::path& database, const std::string& launched_at,
                                                  const PassSettings& settings);

} // namespace quill::autoreply
