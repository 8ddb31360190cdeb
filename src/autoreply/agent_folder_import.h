// An AI agent made in one step from a folder prepared outside the program: agent.md at its top is the prompt, and
// the folder's other usable files become the agent's knowledge and attachments.
#pragma once

#include <filesystem>
#include <string_view>

#include "records/autoreply_results.h"

namespace quill::autoreply {

// The new agent with its resources. A file that fails its import undoes the whole import: the agent and the
// resources recorded so far are removed and that file's error is answered.
records::AutoReplyAgent import_auto_reply_agent_folder(const std::filesystem::path& database,
                                                       std::string_view folder_path);

} // namespace quill::autoreply
