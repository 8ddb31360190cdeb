// The language an automatic answer is written in, and the suggestion an answer adds to the sender's contacts.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "autoreply/pending_message.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

// The contact language normalised when it normalises, else the agent's default as stored.
std::string agent_reply_language(const PendingMessage& message, const records::AutoReplyAgent& agent);

// The contact language exactly as stored unless it is blank, else the rule's default.
std::string rule_reply_language(const PendingMessage& message, std::string_view default_language);

// The note line: "[Auto reply suggestion · 2026-03-01 10:20 UTC] " and the trimmed note.
std::string reply_suggestion_line(std::string_view note, std::chrono::system_clock::time_point now);

// Appends the line to the notes of every live contact with the sender's address (case ignored); a blank note
// writes nothing. True when a contact changed.
bool append_reply_suggestion_note(const std::filesystem::path& database, std::string_view sender_email,
                                  std::string_view note,
                                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace quill::autoreply
