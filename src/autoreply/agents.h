// AI agents as stored data: reading, listing, saving and deleting them with their managed files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "records/autoreply_args.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

// The agent with its resources; "The auto-reply agent no longer exists." when there is none.
records::AutoReplyAgent read_auto_reply_agent(const std::filesystem::path& database, std::int64_t agent_id);

// Every agent by name without regard to ASCII case.
std::vector<records::AutoReplyAgent> list_auto_reply_agents(const std::filesystem::path& database);

records::AutoReplyAgent save_auto_reply_agent(const std::filesystem::path& database,
                                              const records::SaveAutoReplyAgentInput& input);

// Removes the agent's resources (each committed on its own), then the agent with its assignments.
void delete_auto_reply_agent(const std::filesystem::path& database, std::int64_t agent_id);

} // namespace quill::autoreply
