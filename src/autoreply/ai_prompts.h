// The two texts an AI agent's decision request carries: the fixed security rules (the system prompt) and the
// per-message prompt with the agent's instructions, languages, topics, knowledge, conversation and the mail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "autoreply/agent_knowledge.h"
#include "autoreply/pending_message.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

extern const std::string_view kAutoReplySystemPrompt;

// The longest a conversation turn stays when a prompt must be shortened.
inline constexpr std::size_t kShortenedTurnBytes = 8 * 1024;

// The user prompt as the provider reads it; `conversation` is the joined turns.
std::string compose_auto_reply_user_prompt(const records::AutoReplyAgent& agent, const PendingMessage& message,
                                           const AgentKnowledge& knowledge, std::string_view conversation);

// The user prompt, shortened to `limit` bytes where the conversation allows it: every turn cut to
// kShortenedTurnBytes, then the oldest turns left out one by one. A prompt too large even without any
// conversation is answered so, and the request refuses it.
std::string fitted_auto_reply_user_prompt(const records::AutoReplyAgent& agent, const PendingMessage& message,
                                          const AgentKnowledge& knowledge, std::vector<std::string> turns,
                                          std::size_t limit);

} // namespace quill::autoreply
