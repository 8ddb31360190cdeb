// The managed knowledge an AI agent's prompt carries for one message: at most 8 of its knowledge files, the ones
// sharing most terms with the message, within a byte budget; and the names of the files it may attach.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/autoreply_results.h"

namespace quill::autoreply {

inline constexpr std::size_t kKnowledgeFilesPerPrompt = 8;
inline constexpr std::size_t kKnowledgeBudgetBytes = 140'000;

struct AgentKnowledge {
    std::string knowledge_text;                // "\n\n### <name>\n<content>" blocks, or empty
    std::vector<std::string> attachment_names; // enabled attachments, by display name
};

// Reads every enabled resource of the agent from its managed folder: a missing attachment or a knowledge file that
// cannot be read as UTF-8 fails the whole load (commands::UserError naming the file). `message_text` is the
// normalised routing text.
AgentKnowledge load_agent_knowledge(const std::filesystem::path& database, const records::AutoReplyAgent& agent,
                                    std::string_view message_text);

// The distinct pieces of at least 4 bytes of the normalised text.
std::vector<std::string> knowledge_terms(std::string_view message_text);

} // namespace quill::autoreply
