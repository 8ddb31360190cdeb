// What the auto-reply engine makes of an AI provider's answer: the decision read from its text, the guard that
// stops a reply which looks like it leaks internal material, and the contact note as the contacts may keep it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ai/ai_decision.h"

namespace quill::autoreply {

inline constexpr std::string_view kInvalidAiResponse =
    "The AI agent returned an invalid response and no email was sent.";
inline constexpr std::string_view kUnsupportedAiAction =
    "The AI agent returned an unsupported action and no email was sent.";
inline constexpr std::string_view kConfidentialityFailure =
    "The AI reply failed the Quillstone confidentiality safeguard and was not sent.";

// The decision in the text: a Markdown fence around it is taken off, and prose around one JSON object is passed
// over. Throws AutoReplyError (permanent) with kInvalidAiResponse, or kUnsupportedAiAction when the action is
// neither exactly "reply" nor exactly "skip".
ai::AiDecision parse_ai_reply_decision(std::string_view text);

// False when the lower-cased text holds a marker of secrets, local paths or the program's own source.
bool reply_passes_confidentiality_guard(std::string_view text);

// The longest contact note the engine appends, in characters.
inline constexpr std::size_t kMaxContactNoteCharacters = 500;

// The model's note on one line (line breaks and other control characters as spaces) and cut to
// kMaxContactNoteCharacters: it is outside text that contact sync hands on to sibling products.
std::string contact_note_from_ai(std::string_view note);

} // namespace quill::autoreply
