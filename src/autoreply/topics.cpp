/*
 * Reduces a message and an agent's topic lists to sets of normalised words and decides from them
 * whether the message is held back. Text and topics both go through normalized_words, so each side
 * loses the same short words and stop words before the comparison. topic_guard_reason runs
 * matches_any_topic once for each list that is not blank.
 */
#include "autoreply/topics.h"

#include <algorithm>
#include <array>

#include "autoreply/match_text.h"
#include "core/text.h"
#include "inbox/html_text.h"

namespace quill::autoreply {
namespace {

constexpr std::size_t kShortestWord = 3;
constexpr std::array<std::string_view, 8> kStopWords = {"and", "the", "for", "with", "this", "that", "from", "about"};

bool is_stop_word(std::string_view word) {
    return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

bool is_topic_separator(char c) {
    return c == '\n' || c == ',' || c == ';';
}

} // namespace

std::set<std::string> normalized_words(std::string_view text) {
    const std::string normalized = normalize_match_text(text);
    std::set<std::string> words;
    std::string_view rest = normalized;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, end);
        if (word.size() >= kShortestWord && !is_stop_word(word)) words.emplace(word);
        // The last word has no space after it, so end + 1 would pass the end of the view; the
        // clamp leaves an empty rest, which ends the loop.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return words;
}

bool matches_any_topic(std::string_view text, std::string_view topics) {
    const std::set<std::string> text_words = normalized_words(text);
    std::size_t start = 0;
    // For "tax, refund" (11 bytes) the pieces are "tax" and " refund"; start then becomes 12 and
    // the loop ends.
    while (start <= topics.size()) {
        std::size_t end = start;
        while (end < topics.size() && !is_topic_separator(topics[end]))
            ++end;
        const std::string_view piece = topics.substr(start, end - start);
        start = end + 1;
        if (text::is_blank(piece)) continue;
        const std::set<std::string> piece_words = normalized_words(piece);
        // An empty set is included in every set, so without this test a topic made only of stop
        // words would match any text.
        if (piece_words.empty()) continue;
        // std::includes needs both ranges in the same order, which std::set provides.
        if (std::includes(text_words.begin(), text_words.end(), piece_words.begin(), piece_words.end())) return true;
    }
    return false;
}

std::string routing_text(const PendingMessage& message) {
    return message.subject + " " + message.text_body + " " + inbox::html_to_text(message.html_body);
}

std::optional<std::string> topic_guard_reason(const records::AutoReplyAgent& agent, std::string_view guard_text) {
    if (!text::is_blank(agent.blocked_topics) && matches_any_topic(guard_text, agent.blocked_topics))
        return "Blocked topic";
    if (!text::is_blank(agent.allowed_topics) && !matches_any_topic(guard_text, agent.allowed_topics))
        return "Outside configured allowed topics";
    return std::nullopt;
}

} // namespace quill::autoreply
