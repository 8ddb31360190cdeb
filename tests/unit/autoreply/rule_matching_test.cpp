// Whether a rule's conditions match a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "autoreply/rule_matching.h"

namespace quill::autoreply {
namespace {

using records::AutoReplyRule;
using records::AutoReplyRuleCondition;

// Checks how a rule's conditions are tested against a message: a text is taken from the message
// for each field, compared by the operator after normalising, and the single results are combined
// by the match mode. message() supplies the shared mail and rule_with() a rule with default
// language "en", so a case states only what it varies. The tests take these stages apart: single
// conditions, the extracted texts, then the combination.
PendingMessage message() {
    PendingMessage m;
    m.sender_email = "Ana@Example.Com";
    m.subject = "Set-up help";
    m.text_body = "How do I reset my password?";
    return m;
}

AutoReplyRule rule_with(std::vector<AutoReplyRuleCondition> conditions, std::string mode = "all") {
    AutoReplyRule rule;
    rule.match_mode = std::move(mode);
    rule.conditions = std::move(conditions);
    rule.default_language = "en";
    return rule;
}

TEST(RuleMatching, OneConditionAgainstTheMessage) {
    struct Case {
        AutoReplyRuleCondition condition;
        bool expected;
    };
    // The hyphen in "Set-up help" may stand for nothing or for a space: "setup help" equals it and
    // "set up" begins it. An empty value is contained in any text but equals only an empty one.
    // Field names are compared with case, so "Subject" is unknown and has an empty text:
    // containing "help" fails, equalling "" holds. Operators are read without case.
    const std::vector<Case> cases = {
        {{"domain", "equals", "example.com"}, true},
        {{"domain", "equals", "example"}, false},
        {{"sender", "starts_with", "ana@"}, true},
        {{"sender", "ends_with", "com"}, true},
        {{"sender", "contains", ""}, true},
        {{"subject", "equals", "setup help"}, true},
        {{"subject", "equals", "set up"}, false},
        {{"subject", "starts_with", "set up"}, true},
        {{"subject", "contains", "elp"}, true},
        {{"subject", "equals", ""}, false},
        {{"body", "contains", "Reset my PASSWORD"}, true},
        {{"body", "ends_with", "password?"}, true},
        {{"language", "equals", "en"}, true}, // no contact language: the rule's default
        {{"Subject", "contains", "help"}, false},
        {{"Subject", "equals", ""}, true},
        {{"subject", "CONTAINS", "help"}, true},
        {{"subject", "regex", "help"}, true},
        {{"subject", "regex", "^set"}, true}, // read as "contains" of the normalised value "set"
    };
    for (const Case& c : cases) {
        const auto rule = rule_with({c.condition});
        EXPECT_EQ(rule_matches_message(rule, message()), c.expected)
            << c.condition.field << " " << c.condition.op << " '" << c.condition.value << "'";
    }
}

TEST(RuleMatching, FieldTexts) {
    PendingMessage m = message();
    // With two at signs the domain is the part between them, "b".
    m.sender_email = "a@b@c";
    // A text body of only whitespace counts as missing, so the body comes from the HTML, with its
    // tags removed and the entity turned into a space.
    m.text_body = " \n";
    m.html_body = "<p>Price&nbsp;list?</p>";
    m.language = "pt_BR";
    const auto rule = rule_with({});
    const RuleTargets targets = rule_targets(rule, m);
    EXPECT_EQ(targets.domain, "b");
    EXPECT_EQ(targets.body, "Price list?");
    EXPECT_EQ(targets.language, "pt_BR");
    EXPECT_EQ(rule_condition_targets({"body", "contains", ""}, targets), "Price list?");
    EXPECT_EQ(rule_condition_targets({"domain", "equals", ""}, targets), "b");
    // An unknown field gives an empty text rather than an error.
    EXPECT_EQ(rule_condition_targets({"from", "equals", ""}, targets), "");

    m.sender_email = "no-at-sign";
    // Without an at sign there is no domain, and a blank language falls back to the rule's
    // default, whereas "pt_BR" above was kept as stored.
    m.language = " ";
    EXPECT_EQ(rule_targets(rule, m).domain, "");
    EXPECT_EQ(rule_targets(rule, m).language, "en");

    EXPECT_TRUE(rule_matches_message(rule_with({{"body", "contains", "price list"}}), [] {
        PendingMessage html_only = message();
        html_only.text_body = "";
        html_only.html_body = "<p>Price list?</p>";
        return html_only;
    }()));
    // ‘en_US’, ‘en-US’ and ‘EN US’ compare alike.
    PendingMessage american = message();
    american.language = "en_US";
    EXPECT_TRUE(rule_matches_message(rule_with({{"language", "equals", "EN US"}}), american));
}

TEST(RuleMatching, ModesCombineConditions) {
    const AutoReplyRuleCondition yes{"subject", "contains", "help"};
    const AutoReplyRuleCondition no{"subject", "contains", "invoice"};
    struct Case {
        std::vector<AutoReplyRuleCondition> conditions;
        std::string mode;
        bool expected;
    };
    // Without conditions "all" holds and "any" does not, as there is nothing to fail or to
    // succeed. Only the exact text "any" selects that mode: "ANY", "" and "other" act like "all",
    // so "ANY" with no conditions matches and "other" with one failing condition does not.
    const std::vector<Case> cases = {
        {{}, "all", true},         {{}, "any", false},       {{}, "ANY", true},
        {{yes, no}, "all", false}, {{yes, no}, "any", true}, {{no, no}, "any", false},
        {{yes, yes}, "all", true}, {{yes, no}, "", false},   {{no, yes}, "other", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rule_matches_message(rule_with(c.conditions, c.mode), message()), c.expected)
            << c.mode << " with " << c.conditions.size();
}

} // namespace
} // namespace quill::autoreply
