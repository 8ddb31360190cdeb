// The earlier mail between the sender and the account that an AI prompt quotes: the sender's messages and the
// answers sent to them, oldest first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "autoreply/pending_message.h"

namespace quill::autoreply {

inline constexpr std::string_view kConversationTurnSeparator = "\n\n---\n\n";

// At most `count` messages of the account from the sender, or in 'sent' addressed to the sender, without the
// message itself, the newest ones; each as "Customer | <subject>\n<body>" or "Support | ...", oldest first.
// Throws commands::UserError.
std::vector<std::string> load_conversation_turns(const std::filesystem::path& database, const PendingMessage& message,
                                                 std::int64_t count);

// The turns joined by kConversationTurnSeparator; empty when there are none.
std::string load_conversation_context(const std::filesystem::path& database, const PendingMessage& message,
                                      std::int64_t count);

// The plain text of a stored message: its text body unless that is blank, else the text of its HTML body.
std::string message_body_text(const std::string& text_body, const std::string& html_body);

} // namespace quill::autoreply
