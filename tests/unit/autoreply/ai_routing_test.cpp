// The words AI routing and the topic guard compare, and which agent of an account answers a message.
#include <gtest/gtest.h>

#include "ai_agent_fixture.h"
#include "autoreply/agent_routing.h"
#include "autoreply/match_text.h"
#include "autoreply/topics.h"

namespace quill::autoreply {
namespace {

using Words = std::set<std::string>;

// Builds up from single words to the choice of an agent. Text is reduced to a set of distinct
// words, topics match when their words are all in that set, and routing counts how many of an
// agent's terms a message contains. The topic guard then applies the chosen agent's blocked and
// allowed topics. Both uses rest on the same word rules, so a change to the short or stop words
// shifts routing and guarding together.
TEST(NormalizedWords, DropShortAndStopWordsAndKeepEachWordOnce) {
    // Words of two letters go and "xxx" with three stays. "Set up" is joined into "setup" before
    // short words are dropped, otherwise "up" would be lost.
    const struct {
        std::string text;
        Words words;
    } cases[] = {
        {"The ORDER, the order and an id FOR shipping!", {"order", "shipping"}},
        {"ABOUT This That From With", {}},
        {"Set up my café", {"café", "setup"}},
        {"zz yy xxx", {"xxx"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalized_words(c.text), c.words) << c.text;
}

// Commas, semicolons and line feeds separate topics. The words of a topic may stand apart in the
// text, but all are needed: "Where is my order" lacks "status", so "order status" does not match.
TEST(MatchesAnyTopic, EveryWordOfOneTopicAnywhereInTheText) {
    const struct {
        std::string text, topics;
        bool matches;
    } cases[] = {
        {"What is the status of my order?", "order status, refund", true},
        {"I want a REFUND", "order status;refund", true},
        {"Where is my order", "order status\nrefund", false},
        {"the and of an", "the and, of; an", false}, // topics of stop and short words never match
        {"anything at all", " \n , ;", false},
        {"shipping", "ship", false}, // whole words only
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_any_topic(c.text, c.topics), c.matches) << c.text << " / " << c.topics;
}

TEST(TopicGuard, BlockedTopicsComeBeforeAllowedOnes) {
    records::AutoReplyAgent agent;
    agent.allowed_topics = "refund";
    agent.blocked_topics = "legal threat";
    // The text satisfies both lists, so the result shows which one is asked first.
    EXPECT_EQ(topic_guard_reason(agent, "refund or a legal threat"), "Blocked topic");
    EXPECT_EQ(topic_guard_reason(agent, "order status"), "Outside configured allowed topics");
    EXPECT_EQ(topic_guard_reason(agent, "my refund"), std::nullopt);
    // This list is not blank, but its topics hold nothing except stop and short words. It
    // therefore admits no message, unlike the blank list below.
    agent.allowed_topics = "the, an";
    EXPECT_EQ(topic_guard_reason(agent, "the an"), "Outside configured allowed topics");
    agent.allowed_topics = " ";
    EXPECT_EQ(topic_guard_reason(agent, "anything"), std::nullopt) << "no allowed topics admit every topic";
}

class RoutingTest : public AiAgentTest {
  protected:
    // Fills in the account and the texts to be matched and leaves the sender and id at their
    // defaults. The result is empty when the account has no enabled agent.
    std::optional<AgentRoute> route(const std::string& subject, const std::string& body = "",
                                    const std::string& html = "") {
        PendingMessage m;
        m.smtp_account_id = 1;
        m.subject = subject;
        m.text_body = body;
        m.html_body = html;
        return route_auto_reply_agent(state_->database_path, m);
    }
};

TEST_F(RoutingTest, AnAccountWithoutEnabledAgentsHasNoRoute) {
    EXPECT_EQ(route("billing"), std::nullopt);
    agent({.id = 1, .description = "billing", .enabled = false});
    EXPECT_EQ(route("billing"), std::nullopt);
}

// The agents are added out of order; sorted by priority and then id they stand as 5, 2, 3, 4. That
// order settles ties and also names the fallback, which is the first agent.
TEST_F(RoutingTest, MostMatchedTermsWinsTiesKeepPriorityThenIdAndNoMatchFallsBack) {
    agent({.id = 5, .description = "General questions", .priority = 1});
    agent({.id = 3, .description = "Invoices and billing", .allowed = "refund", .priority = 2});
    agent({.id = 2, .description = "billing for shipping", .blocked = "invoices refund", .priority = 2});
    agent({.id = 4, .description = "Shipping, delivery; tracking", .priority = 3});

    auto fallback = route("Hello there");
    // Stops the test here if there is no route, because the lines below dereference the result.
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->agent.id, 5);
    EXPECT_TRUE(fallback->used_fallback);
    EXPECT_EQ(fallback->routing_score, 0u);
    EXPECT_TRUE(fallback->matched_terms.empty());

    // Equal scores keep the earlier agent: by priority first, then by id.
    EXPECT_EQ(route("General billing")->agent.id, 5);
    auto tie = route("Billing question");
    // Agents 2 and 3 both match "billing" and share a priority, so the lower id wins. Agent 5
    // scores nothing, as its word is "questions" and not "question".
    EXPECT_EQ(tie->agent.id, 2);
    EXPECT_EQ(tie->routing_score, 1u);
    EXPECT_FALSE(tie->used_fallback);
    EXPECT_EQ(route("billing billing BILLING")->routing_score, 1u) << "a repeated word counts once";
    // Allowed topics count, blocked ones never do.
    auto best = route("About my invoices and a refund? No.");
    // Agent 2 lists both words as blocked. If those counted, it would tie at 2 and win by its
    // lower id, so this result depends on leaving them out.
    EXPECT_EQ(best->agent.id, 3);
    EXPECT_EQ(best->matched_terms, (std::vector<std::string>{"invoices", "refund"}));

    // A later agent with a higher score wins; the HTML body is read too.
    auto later = route("billing", "", "<p>Where is the <b>delivery</b>? Tracking please</p>");
    // Agent 4 is last in order but scores 2 from the HTML, against 1 for agents 2 and 3 from
    // "billing" in the subject.
    EXPECT_EQ(later->agent.id, 4);
    EXPECT_EQ(later->matched_terms, (std::vector<std::string>{"delivery", "tracking"}));
}

} // namespace
} // namespace quill::autoreply
