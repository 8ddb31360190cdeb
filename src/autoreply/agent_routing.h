// Which of an account's AI agents answers a message: the one whose description and allowed topics share the most
// words with it, else the account's first agent as its fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "autoreply/pending_message.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

struct AgentRoute {
    records::AutoReplyAgent agent;          // as read_auto_reply_agent answers it, with its resources
    std::vector<std::string> matched_terms; // ordered by bytes, no duplicates
    std::uint64_t routing_score = 0;        // the number of matched terms
    bool used_fallback = false;             // the score is 0: the first agent by priority answers
};

// The enabled agents assigned to the message's account are all read and scored; a tie keeps the earlier one by
// assignment priority, then id. None when the account has no enabled agent. Throws commands::UserError.
std::optional<AgentRoute> route_auto_reply_agent(const std::filesystem::path& database, const PendingMessage& message);

} // namespace quill::autoreply
