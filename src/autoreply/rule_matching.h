// Whether a reply rule matches a message.
#pragma once

#include <string>
#include <string_view>

#include "autoreply/pending_message.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

// The texts of one message that a rule's conditions test, built once per rule and message.
struct RuleTargets {
    std::string subject;
    std::string body; // the text body, or the plain text of the HTML body when the text body is blank
    std::string sender;
    std::string domain;   // after the sender's first "@", up to a second one; "" without "@"
    std::string language; // the contact language, or the rule's default language when that is blank
};

RuleTargets rule_targets(const records::AutoReplyRule& rule, const PendingMessage& message);

// The text a condition tests; a field other than "subject", "body", "sender", "domain" and "language" (compared
// exactly) tests "".
std::string_view rule_condition_targets(const records::AutoReplyRuleCondition& condition, const RuleTargets& targets);

// Compares the normalised forms (normalize_match_text) of the field text and the value: "equals", "starts_with",
// "ends_with", and "contains" for every other operator.
bool condition_operator_matches(std::string_view field_text, std::string_view op, std::string_view value);

// With match mode "any" one matching condition is enough, with every other mode all must match; so a rule without
// conditions matches every message in mode "all" and none in mode "any". A rule whose stored conditions could not
// be read matches nothing.
bool rule_matches_message(const records::AutoReplyRule& rule, const PendingMessage& message);

} // namespace quill::autoreply
