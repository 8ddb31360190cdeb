// The provider's reply-or-skip decision about one incoming message, as read from the decision text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::ai {

struct AiDecision {
    // "reply" or "skip" as the provider wrote it; whether the value is one of them is the caller's check.
    std::string action;
    std::string subject;
    std::string body;
    std::string contact_note;
    std::vector<std::string> attachment_names;
    std::string reason;
};

// One JSON object, optionally surrounded by white space: `action` required, the other five optional, every present
// one of its type (strings; an array of strings for attachmentNames), other keys ignored, no key twice. Anything
// else gives nothing; why is of no use to the caller, which answers with its own sentence.
std::optional<AiDecision> read_ai_decision(std::string_view text);

} // namespace quill::ai
