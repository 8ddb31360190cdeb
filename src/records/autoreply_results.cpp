#include "records/autoreply_results.h"

#include <algorithm>

#include "commands/arg_reader.h"
#include "records/stored_json.h"

namespace quill::records {

namespace {

// The stored text read as a list of T; empty when it is not valid JSON or not such a list.
template <class T> std::vector<T> list_from_stored(std::string_view stored) {
    const auto parsed = parse_stored_json(stored);
    if (!parsed) return {};
    try {
        return commands::read_argument<std::vector<T>>(*parsed);
    } catch (const commands::ArgumentError&) {
        return {};
    }
}

} // namespace

std::vector<AutoReplyRuleCondition> rule_conditions_from_stored(std::string_view stored) {
    return list_from_stored<AutoReplyRuleCondition>(stored);
}

nlohmann::json rule_translations_from_stored(std::string_view stored) {
    auto parsed = parse_stored_json(stored);
    return parsed ? std::move(*parsed) : nlohmann::json::object();
}

std::vector<std::int64_t> resource_ids_from_stored(std::string_view stored) {
    return list_from_stored<std::int64_t>(stored);
}

std::int64_t history_limit(std::optional<std::int64_t> requested) {
    if (!requested) return 500;
    return std::clamp<std::int64_t>(*requested, 1, 2000);
}

void write_json(commands::JsonWriter& w, const AutoReplyResource& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("ownerType", r.owner_type);
    w.field("ownerId", r.owner_id);
    w.field("kind", r.kind);
    w.field("displayName", r.display_name);
    w.field("sizeBytes", r.size_bytes);
    w.field("enabled", r.enabled);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AutoReplyRule& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("priority", r.priority);
    w.field("matchMode", r.match_mode);
    w.field("conditions", r.conditions);
    w.field("translations", r.translations);
    w.field("defaultLanguage", r.default_language);
    w.field("noteTemplate", r.note_template);
    w.field("attachmentResourceIds", r.attachment_resource_ids);
    w.field("enabled", r.enabled);
    w.field("resources", r.resources);
    w.field("createdAt", r.created_at);
    w.field("updatedAt", r.updated_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AutoReplyAgent& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("description", r.description);
    w.field("prompt", r.prompt);
    w.field("allowedTopics", r.allowed_topics);
    w.field("blockedTopics", r.blocked_topics);
    w.field("defaultLanguage", r.default_language);
    w.field("contextMessages", r.context_messages);
    w.field("enabled", r.enabled);
    w.field("sourceFolder", r.source_folder);
    w.field("resources", r.resources);
    w.field("createdAt", r.created_at);
    w.field("updatedAt", r.updated_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AutoReplyAssignment& r) {
    w.begin_object();
    w.field("smtpAccountId", r.smtp_account_id);
    w.field("accountName", r.account_name);
    w.field("accountEmail", r.account_email);
    w.field("mode", r.mode);
    w.field("enabled", r.enabled);
    w.field("agentIds", r.agent_ids);
    w.field("ruleIds", r.rule_ids);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AutoReplyHistoryEntry& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("incomingEmailId", r.incoming_email_id);
    w.field("accountName", r.account_name);
    w.field("mode", r.mode);
    w.field("workerName", r.worker_name);
    w.field("senderEmail", r.sender_email);
    w.field("subject", r.subject);
    w.field("action", r.action);
    w.field("status", r.status);
    w.field("replySubject", r.reply_subject);
    w.field("detail", r.detail);
    w.field("attachmentNames", r.attachment_names);
    w.field("createdAt", r.created_at);
    w.field("sentAt", r.sent_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AutoReplyAiPreview& r) {
    w.begin_object();
    w.field("agentId", r.agent_id);
    w.field("agentName", r.agent_name);
    w.field("routingScore", r.routing_score);
    w.field("usedFallback", r.used_fallback);
    w.field("preferredLanguage", r.preferred_language);
    w.field("decision", r.decision);
    w.field("detail", r.detail);
    w.field("matchedTerms", r.matched_terms);
    w.field("knowledgeFiles", r.knowledge_files);
    w.field("attachmentFiles", r.attachment_files);
    w.field("warnings", r.warnings);
    w.end_object();
}

} // namespace quill::records
