// How each receiving account answers its mail: off, by AI agents or by reply rules, with its ordered workers.
#pragma once

#include <filesystem>
#include <vector>

#include "records/autoreply_args.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

// Replaces the account's assignment in one transaction; a switched-off save keeps no workers.
void save_auto_reply_assignment(const std::filesystem::path& database,
                                const records::SaveAutoReplyAssignmentInput& input);

// Every account with receive settings, in IMAP display order, then by name.
std::vector<records::AutoReplyAssignment> list_auto_reply_assignments(const std::filesystem::path& database);

} // namespace quill::autoreply
