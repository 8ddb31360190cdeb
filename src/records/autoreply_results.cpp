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

StoredRuleConditions rule_conditions_from_stored(std::string_view stored) {
    const auto parsed = parse_stored_json(stored);
    if (!parsed) return {{}, true};
    try {
        return {commands::read_argument<std::vector<AutoReplyRuleCondition>>(*parsed), false};
    } catch (const commands::ArgumentError&) {
        return {{}, true};
    }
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

const commands::RecordSpec<AutoReplyResource>& AutoReplyResource::record_spec() {
    using R = AutoReplyResource;
    static const auto spec = commands::RecordSpec<R>("AutoReplyResource")
                                 .required("id", &R::id)
                                 .required("ownerType", &R::owner_type)
                                 .required("ownerId", &R::owner_id)
                                 .required("kind", &R::kind)
                                 .required("displayName", &R::display_name)
                                 .required("sizeBytes", &R::size_bytes)
                                 .required("enabled", &R::enabled);
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyResource& r) {
    AutoReplyResource::record_spec().write(w, r);
}

const commands::RecordSpec<AutoReplyRule>& AutoReplyRule::record_spec() {
    using R = AutoReplyRule;
    static const auto spec = commands::RecordSpec<R>("AutoReplyRule")
                                 .required("id", &R::id)
                                 .required("name", &R::name)
                                 .required("priority", &R::priority)
                                 .required("matchMode", &R::match_mode)
                                 .required("conditions", &R::conditions)
                                 .required("translations", &R::translations)
                                 .required("defaultLanguage", &R::default_language)
                                 .required("noteTemplate", &R::note_template)
                                 .required("attachmentResourceIds", &R::attachment_resource_ids)
                                 .required("enabled", &R::enabled)
                                 .required("resources", &R::resources)
                                 .required("createdAt", &R::created_at)
                                 .required("updatedAt", &R::updated_at);
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyRule& r) {
    AutoReplyRule::record_spec().write(w, r);
}

const commands::RecordSpec<AutoReplyAgent>& AutoReplyAgent::record_spec() {
    using R = AutoReplyAgent;
    static const auto spec = commands::RecordSpec<R>("AutoReplyAgent")
                                 .required("id", &R::id)
                                 .required("name", &R::name)
                                 .required("description", &R::description)
                                 .required("prompt", &R::prompt)
                                 .required("allowedTopics", &R::allowed_topics)
                                 .required("blockedTopics", &R::blocked_topics)
                                 .required("defaultLanguage", &R::default_language)
                                 .required("contextMessages", &R::context_messages)
                                 .required("enabled", &R::enabled)
                                 .required("sourceFolder", &R::source_folder)
                                 .required("resources", &R::resources)
                                 .required("createdAt", &R::created_at)
                                 .required("updatedAt", &R::updated_at);
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyAgent& r) {
    AutoReplyAgent::record_spec().write(w, r);
}

const commands::RecordSpec<AutoReplyAssignment>& AutoReplyAssignment::record_spec() {
    using R = AutoReplyAssignment;
    static const auto spec = commands::RecordSpec<R>("AutoReplyAssignment")
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("accountName", &R::account_name)
                                 .required("accountEmail", &R::account_email)
                                 .required("mode", &R::mode)
                                 .required("enabled", &R::enabled)
                                 .required("agentIds", &R::agent_ids)
                                 .required("ruleIds", &R::rule_ids);
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyAssignment& r) {
    AutoReplyAssignment::record_spec().write(w, r);
}

const commands::RecordSpec<AutoReplyHistoryEntry>& AutoReplyHistoryEntry::record_spec() {
    using R = AutoReplyHistoryEntry;
    static const auto spec = commands::RecordSpec<R>("AutoReplyHistoryEntry")
                                 .required("id", &R::id)
                                 .required("incomingEmailId", &R::incoming_email_id)
                                 .required("accountName", &R::account_name)
                                 .required("mode", &R::mode)
                                 .required("workerName", &R::worker_name)
                                 .required("senderEmail", &R::sender_email)
                                 .required("subject", &R::subject)
                                 .required("action", &R::action)
                                 .required("status", &R::status)
                                 .required("replySubject", &R::reply_subject)
                                 .required("detail", &R::detail)
                                 .required("attachmentNames", &R::attachment_names)
                                 .required("createdAt", &R::created_at)
                                 .required("sentAt", &R::sent_at);
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyHistoryEntry& r) {
    AutoReplyHistoryEntry::record_spec().write(w, r);
}

const commands::RecordSpec<AutoReplyAiPreview>& AutoReplyAiPreview::record_spec() {
    using R = AutoReplyAiPreview;
    static const auto spec = commands::RecordSpec<R>("AutoReplyAiPreview")
                                 .required("agentId", &R::agent_id)
                                 .required("agentName", &R::agent_name)
                                 .required("routingScore", &R::routing_score)
                                 .required("usedFallback", &R::used_fallback)
                                 .required("preferredLanguage", &R::preferred_language)
                                 .required("decision", &R::decision)
                                 .required("detail", &R::detail)
                                 .required("matchedTerms", &R::matched_terms)
                                 .required("knowledgeFiles", &R::knowledge_files)
                                 .required("attachmentFiles", &R::attachment_files)
                                 .required("warnings", &R::warnings);
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyAiPreview& r) {
    AutoReplyAiPreview::record_spec().write(w, r);
}

} // namespace quill::records
