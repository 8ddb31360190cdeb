/*
 * Picks the agent for a message by counting shared words. The account's enabled agents are fetched
 * in priority order, each is read in full and scored, and the best so far is kept. That order is
 * what decides ties and the fallback, so the query's ORDER BY is part of the result.
 */
#include "autoreply/agent_routing.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "autoreply/agents.h"
#include "autoreply/match_text.h"
#include "autoreply/topics.h"
#include "commands/errors.h"
#include "storage/database.h"

namespace quill::autoreply {
namespace {

std::vector<std::int64_t> assigned_agent_ids(const std::filesystem::path& database, std::int64_t account_id) {
    auto db = storage::open_database(database);
    try {
        auto s =
            db.prepare("SELECT a.id FROM auto_reply_account_agents x JOIN auto_reply_agents a ON a.id = x.agent_id "
                       "WHERE x.smtp_account_id = ?1 AND a.enabled = 1 ORDER BY x.priority, a.id");
        s.bind(1, account_id);
        std::vector<std::int64_t> ids;
        while (s.step())
            ids.push_back(s.column<std::int64_t>(0));
        return ids;
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
}

} // namespace

std::optional<AgentRoute> route_auto_reply_agent(const std::filesystem::path& database, const PendingMessage& message) {
    const std::vector<std::int64_t> ids = assigned_agent_ids(database, message.smtp_account_id);
    if (ids.empty()) return std::nullopt;
    const std::set<std::string> message_words = normalized_words(normalize_match_text(routing_text(message)));
    std::optional<AgentRoute> best;
    for (const std::int64_t id : ids) {
        AgentRoute candidate;
        candidate.agent = read_auto_reply_agent(database, id);
        const std::set<std::string> agent_words =
            normalized_words(candidate.agent.description + " " + candidate.agent.allowed_topics);
        // set_intersection needs both ranges sorted alike, which the two std::set objects ensure;
        // it also leaves the terms sorted and without repeats.
        std::set_intersection(agent_words.begin(), agent_words.end(), message_words.begin(), message_words.end(),
                              std::back_inserter(candidate.matched_terms));
        candidate.routing_score = candidate.matched_terms.size();
        // Strictly greater, so the earlier agent wins a tie: scores 2, 3, 3 choose the second. The
        // first candidate is taken even at 0, so `best` is filled after the loop.
        if (!best || candidate.routing_score > best->routing_score) best = std::move(candidate);
    }
    best->used_fallback = best->routing_score == 0;
    return best;
}

} // namespace quill::autoreply
