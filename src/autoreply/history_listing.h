// The auto-reply history as the Auto Reply page lists it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "records/autoreply_results.h"

namespace quill::autoreply {

// Newest first, at most history_limit(limit) rows; the worker is the agent's name, else the rule's, else "".
std::vector<records::AutoReplyHistoryEntry> list_auto_reply_history(const std::filesystem::path& database,
                                                                    std::optional<std::int64_t> limit);

} // namespace quill::autoreply
