// Argument records of the auto-reply engine: agents, rules, assignments and the AI dry run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/shared_records.h"

namespace quill::records {

// The argument `input` of `save_auto_reply_agent`: a new agent when `id` is none.
struct SaveAutoReplyAgentInput {
    std::optional<std::int64_t> id;
    std::string name;
    std::string description;
    std::string prompt;
    std::string allowed_topics;
    std::string blocked_topics;
    std::string default_language;
    std::int64_t context_messages = 0;
    bool enabled = false;

    static const commands::RecordSpec<SaveAutoReplyAgentInput>& record_spec();
};

// The argument `input` of `preview_auto_reply_ai`: a sample message tried against one account's AI assignment.
struct PreviewAutoReplyAiInput {
    std::int64_t smtp_account_id = 0;
    std::string sender_email;
    std::string subject;
    std::string body;
    std::string language; // empty when none was chosen

    static const commands::RecordSpec<PreviewAutoReplyAiInput>& record_spec();
};

// The argument `input` of `save_auto_reply_assignment`.
struct SaveAutoReplyAssignmentInput {
    std::int64_t smtp_account_id = 0;
    std::string mode;
    bool enabled = false;
    std::vector<std::int64_t> agent_ids; // priority order; the first is the fallback agent
    std::vector<std::int64_t> rule_ids;

    static const commands::RecordSpec<SaveAutoReplyAssignmentInput>& record_spec();
};

// The argument `input` of `save_auto_reply_rule`: a new rule when `id` is none.
struct SaveAutoReplyRuleInput {
    std::optional<std::int64_t> id;
    std::string name;
    std::int64_t priority = 0;
    std::string match_mode;
    std::vector<AutoReplyRuleCondition> conditions;
    nlohmann::json translations; // held whole; judged by the command
    std::string default_language;
    std::string note_template;
    std::vector<std::int64_t> attachment_resource_ids;
    bool enabled = false;

    static const commands::RecordSpec<SaveAutoReplyRuleInput>& record_spec();
};

} // namespace quill::records
