// The word sets that AI routing and the topic guard compare, and the guard itself.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "autoreply/pending_message.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

// The words of `normalize_match_text(text)` without words under 3 bytes and without the stop words "and", "the",
// "for", "with", "this", "that", "from", "about"; ordered by bytes.
std::set<std::string> normalized_words(std::string_view text);

// True at the first topic of the list (pieces between line feeds, "," and ";") whose words all occur among the
// words of `text`, in any order; a topic without words never matches.
bool matches_any_topic(std::string_view text, std::string_view topics);

// The subject, the plain-text body and the text of the HTML body, joined by single spaces: what routing and the
// topic guard read of a message.
std::string routing_text(const PendingMessage& message);

// "Blocked topic" or "Outside configured allowed topics" when the agent's topics hold the message back; blocked
// topics are tested first. `guard_text` is the normalised routing text.
std::optional<std::string> topic_guard_reason(const records::AutoReplyAgent& agent, std::string_view guard_text);

} // namespace quill::autoreply
