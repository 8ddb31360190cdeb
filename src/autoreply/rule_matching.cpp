/*
 * Decides whether a rule applies to a message by reducing the message to a few plain texts and
 * comparing one of them, in normalised form, with each condition's value. rule_matches_message
 * builds the texts once, sends the conditions in turn through rule_condition_targets and
 * condition_operator_matches, and stops as soon as the match mode is settled.
 */
#include "autoreply/rule_matching.h"

#include "autoreply/match_text.h"
#include "core/text.h"
#include "inbox/html_text.h"

namespace quill::autoreply {
namespace {

using text::is_blank;

std::string sender_domain(std::string_view sender) {
    const std::size_t at = sender.find('@');
    if (at == std::string_view::npos) return {};
    const std::string_view rest = sender.substr(at + 1);
    return std::string(rest.substr(0, rest.find('@')));
}

} // namespace

RuleTargets rule_targets(const records::AutoReplyRule& rule, const PendingMessage& message) {
    RuleTargets targets;
    targets.subject = message.subject;
    targets.body = is_blank(message.text_body) ? inbox::html_to_text(message.html_body) : message.text_body;
    targets.sender = message.sender_email;
    targets.domain = sender_domain(message.sender_email);
    targets.language = is_blank(message.language) ? rule.default_language : message.language;
    return targets;
}

// The result points into targets, so it must not outlive them.
std::string_view rule_condition_targets(const records::AutoReplyRuleCondition& condition, const RuleTargets& targets) {
    const std::string& field = condition.field;
    if (field == "subject") return targets.subject;
    if (field == "body") return targets.body;
    if (field == "sender") return targets.sender;
    if (field == "domain") return targets.domain;
    if (field == "language") return targets.language;
    return {};
}

bool condition_operator_matches(std::string_view field_text, std::string_view op, std::string_view value) {
    const std::string field = normalize_match_text(field_text);
    const std::string wanted = normalize_match_text(value);
    // A value that normalises to "" equals only an empty field, yet satisfies the other operators
    // for any field.
    if (op == "equals") return field == wanted;
    if (op == "starts_with") return field.starts_with(wanted);
    if (op == "ends_with") return field.ends_with(wanted);
    return field.find(wanted) != std::string::npos;
}

bool rule_matches_message(const records::AutoReplyRule& rule, const PendingMessage& message) {
    if (rule.conditions_unreadable) return false;
    const RuleTargets targets = rule_targets(rule, message);
    const bool any = rule.match_mode == "any";
    for (const auto& condition : rule.conditions) {
        const bool matched =
            condition_operator_matches(rule_condition_targets(condition, targets), condition.op, condition.value);
        // In mode "any" the first match settles the answer, in the others the first miss.
        if (any && matched) return true;
        if (!any && !matched) return false;
    }
    return !any;
}

} // namespace quill::autoreply
