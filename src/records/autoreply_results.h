// Result records of the auto-reply commands: rules, agents, their managed files, assignments, history and the
// dry run of the AI routing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/json_writer.h"
#include "records/shared_records.h"

namespace quill::commands {
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// A managed file owned by an agent or a rule; the stored file's path is not part of it.
struct AutoReplyResource {
    std::int64_t id = 0;
    std::string owner_type;
    std::int64_t owner_id = 0;
    std::string kind;
    std::string display_name;
    std::int64_t size_bytes = 0;
    bool enabled = false;

    static const commands::RecordSpec<AutoReplyResource>& record_spec();
};

struct AutoReplyRule {
    std::int64_t id = 0;
    std::string name;
    std::int64_t priority = 0;
    std::string match_mode;
    std::vector<AutoReplyRuleCondition> conditions;
    // Language code to {"subject", "body"}.
    nlohmann::json translations = nlohmann::json::object();
    std::string default_language;
    std::string note_template;
    std::vector<std::int64_t> attachment_resource_ids;
    bool enabled = false;
    std::vector<AutoReplyResource> resources;
    std::string created_at;
    std::string updated_at;
    // The stored conditions could not be read, so `conditions` is empty without the user having said so; such a
    // rule never answers mail. Not part of the record the page sees.
    bool conditions_unreadable = false;

    static const commands::RecordSpec<AutoReplyRule>& record_spec();
};

// The stored conditions, or none with `unreadable` set when the text is damaged ("[]" is readable and empty).
struct StoredRuleConditions {
    std::vector<AutoReplyRuleCondition> conditions;
    bool unreadable = false;
};

// The stored columns of a rule, with the fallbacks a damaged text gets: no conditions, no translations ({}),
// no attachment ids.
StoredRuleConditions rule_conditions_from_stored(std::string_view stored);
nlohmann::json rule_translations_from_stored(std::string_view stored);
std::vector<std::int64_t> resource_ids_from_stored(std::string_view stored);

struct AutoReplyAgent {
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::string prompt;
    std::string allowed_topics;
    std::string blocked_topics;
    std::string default_language;
    std::int64_t context_messages = 0;
    bool enabled = false;
    std::string source_folder;
    std::vector<AutoReplyResource> resources;
    std::string created_at;
    std::string updated_at;

    static const commands::RecordSpec<AutoReplyAgent>& record_spec();
};

struct AutoReplyAssignment {
    std::int64_t smtp_account_id = 0;
    std::string account_name;
    std::string account_email;
    // "off" for an account that never got auto-reply settings.
    std::string mode = "off";
    bool enabled = false;
    // In ascending priority; the first agent is the fallback.
    std::vector<std::int64_t> agent_ids;
    std::vector<std::int64_t> rule_ids;

    static const commands::RecordSpec<AutoReplyAssignment>& record_spec();
};

struct AutoReplyHistoryEntry {
    std::int64_t id = 0;
    std::int64_t incoming_email_id = 0;
    std::string account_name;
    std::string mode;
    std::string worker_name;
    std::string sender_email;
    std::string subject;
    std::string action;
    std::string status;
    std::string reply_subject;
    std::string detail;
    std::vector<std::string> attachment_names;
    std::string created_at;
    std::optional<std::string> sent_at;

    static const commands::RecordSpec<AutoReplyHistoryEntry>& record_spec();
};

struct AutoReplyAiPreview {
    std::int64_t agent_id = 0;
    std::string agent_name;
    commands::Count routing_score;
    bool used_fallback = false;
    std::string preferred_language;
    std::string decision;
    std::string detail;
    std::vector<std::string> matched_terms;
    std::vector<std::string> knowledge_files;
    std::vector<std::string> attachment_files;
    std::vector<std::string> warnings;

    static const commands::RecordSpec<AutoReplyAiPreview>& record_spec();
};

void write_json(commands::JsonWriter& w, const AutoReplyResource& r);
void write_json(commands::JsonWriter& w, const AutoReplyRule& r);
void write_json(commands::JsonWriter& w, const AutoReplyAgent& r);
void write_json(commands::JsonWriter& w, const AutoReplyAssignment& r);
void write_json(commands::JsonWriter& w, const AutoReplyHistoryEntry& r);
void write_json(commands::JsonWriter& w, const AutoReplyAiPreview& r);

} // namespace quill::records
