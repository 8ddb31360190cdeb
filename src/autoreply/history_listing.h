// The auto-reply history as the Auto Reply page lists it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "records/autoreply_results.h"

namespace quill::autoreply {

// How many history entries a listing answers: 500 when no limit is given, else the limit brought into 1 to 2000.
std::int64_t history_limit(std::optional<std::int64_t> requested);

// Newest first, at most history_limit(limit) rows; the worker is the agent's name, else the rule's, else "".
std::vector<records::AutoReplyHistoryEntry> list_auto_reply_history(const std::filesystem::path& database,
                                                                    std::optional<std::int64_t> limit);

} // namespace quill::autoreply
