/*
 * Decodes JSON that was stored as text and describes how auto-reply results are written out as
 * JSON. The decoders parse the text first and then, for lists, give it a type; unreadable text
 * becomes an empty value, and the decoder for rule conditions also reports it. The specs pair JSON
 * keys with members and table columns. List and nested members have no Column, so code that loads
 * a row sets them separately, partly with the decoders. In the end write_json hands a filled
 * record to its spec.
 */
#include "records/autoreply_results.h"

#include "commands/arg_reader.h"
#include "records/stored_json.h"

namespace quill::records {

namespace {

// The stored text read as a list of T; empty when it is not valid JSON or not such a list.
template <class T> std::vector<T> list_from_stored(std::string_view stored) {
    // Parsing and typing are separate steps, so broken text ends at the check below and
    // read_argument is given real JSON.
    const auto parsed = parse_stored_json(stored);
    if (!parsed) return {};
    try {
        // The list is returned whole or not at all: if an ArgumentError arises partway, the
        // elements read so far are lost.
        return commands::read_argument<std::vector<T>>(*parsed);
    } catch (const commands::ArgumentError&) {
        // ArgumentError alone is caught, so other failures such as running out of memory still
        // reach the caller.
        return {};
    }
}

} // namespace

// The second member tells broken text from a rule without conditions: "[]" gives an empty list
// with false, while "{" gives an empty list with true. A caller that looks at the list alone would
// treat both alike.
StoredRuleConditions rule_conditions_from_stored(std::string_view stored) {
    const auto parsed = parse_stored_json(stored);
    if (!parsed) return {{}, true};
    try {
        return {commands::read_argument<std::vector<AutoReplyRuleCondition>>(*parsed), false};
    } catch (const commands::ArgumentError&) {
        // Valid JSON of the wrong shape, such as a bare number, ends up here and gets the same
        // flag as text that does not parse.
        return {{}, true};
    }
}

// Unlike the list decoders, this one does not check the shape: stored "[1]" comes back as an
// array, so a caller must not assume an object. The empty object stands in for text that does not
// parse.
nlohmann::json rule_translations_from_stored(std::string_view stored) {
    // Not const, since a const value would turn the move below into a copy of the whole JSON tree.
    auto parsed = parse_stored_json(stored);
    return parsed ? std::move(*parsed) : nlohmann::json::object();
}

// Stored "[4,9]" yields 4 and 9 in that order; unreadable text and "[]" both yield no ids.
std::vector<std::int64_t> resource_ids_from_stored(std::string_view stored) {
    return list_from_stored<std::int64_t>(stored);
}

const commands::RecordSpec<AutoReplyResource>& AutoReplyResource::record_spec() {
    using R = AutoReplyResource;
    static const auto spec = commands::RecordSpec<R>("AutoReplyResource")
                                 .required("id", &R::id, commands::Column{"id"})
                                 .required("ownerType", &R::owner_type, commands::Column{"owner_type"})
                                 .required("ownerId", &R::owner_id, commands::Column{"owner_id"})
                                 .required("kind", &R::kind, commands::Column{"kind"})
                                 .required("displayName", &R::display_name, commands::Column{"display_name"})
                                 .required("sizeBytes", &R::size_bytes, commands::Column{"size_bytes"})
                                 .required("enabled", &R::enabled, commands::Column{"enabled"});
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyResource& r) {
    AutoReplyResource::record_spec().write(w, r);
}

const commands::RecordSpec<AutoReplyRule>& AutoReplyRule::record_spec() {
    using R = AutoReplyRule;
    // conditions, translations and attachmentResourceIds have no Column because their stored text
    // must go through the decoders above first; resources has none either, being a list of other
    // records.
    static const auto spec =
        commands::RecordSpec<R>("AutoReplyRule")
            .required("id", &R::id, commands::Column{"id"})
            .required("name", &R::name, commands::Column{"name"})
            .required("priority", &R::priority, commands::Column{"priority"})
            .required("matchMode", &R::match_mode, commands::Column{"match_mode"})
            .required("conditions", &R::conditions)
            .required("translations", &R::translations)
            .required("defaultLanguage", &R::default_language, commands::Column{"default_language"})
            .required("noteTemplate", &R::note_template, commands::Column{"note_template"})
            .required("attachmentResourceIds", &R::attachment_resource_ids)
            .required("enabled", &R::enabled, commands::Column{"enabled"})
            .required("resources", &R::resources)
            .required("createdAt", &R::created_at, commands::Column{"created_at"})
            .required("updatedAt", &R::updated_at, commands::Column{"updated_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyRule& r) {
    AutoReplyRule::record_spec().write(w, r);
}

// resources is the sole entry without a Column; filling the agent from its row leaves the list
// empty until the resources are loaded too.
const commands::RecordSpec<AutoReplyAgent>& AutoReplyAgent::record_spec() {
    using R = AutoReplyAgent;
    static const auto spec =
        commands::RecordSpec<R>("AutoReplyAgent")
            .required("id", &R::id, commands::Column{"id"})
            .required("name", &R::name, commands::Column{"name"})
            .required("description", &R::description, commands::Column{"description"})
            .required("prompt", &R::prompt, commands::Column{"prompt"})
            .required("allowedTopics", &R::allowed_topics, commands::Column{"allowed_topics"})
            .required("blockedTopics", &R::blocked_topics, commands::Column{"blocked_topics"})
            .required("defaultLanguage", &R::default_language, commands::Column{"default_language"})
            .required("contextMessages", &R::context_messages, commands::Column{"context_messages"})
            .required("enabled", &R::enabled, commands::Column{"enabled"})
            .required("sourceFolder", &R::source_folder, commands::Column{"source_folder"})
            .required("resources", &R::resources)
            .required("createdAt", &R::created_at, commands::Column{"created_at"})
            .required("updatedAt", &R::updated_at, commands::Column{"updated_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyAgent& r) {
    AutoReplyAgent::record_spec().write(w, r);
}

const commands::RecordSpec<AutoReplyAssignment>& AutoReplyAssignment::record_spec() {
    using R = AutoReplyAssignment;
    // agentIds and ruleIds carry no Column and are set separately. The order in agentIds matters,
    // as the matching input record ranks agents by it.
    static const auto spec = commands::RecordSpec<R>("AutoReplyAssignment")
                                 .required("smtpAccountId", &R::smtp_account_id, commands::Column{"smtp_account_id"})
                                 .required("accountName", &R::account_name, commands::Column{"account_name"})
                                 .required("accountEmail", &R::account_email, commands::Column{"account_email"})
                                 .required("mode", &R::mode, commands::Column{"mode"})
                                 .required("enabled", &R::enabled, commands::Column{"enabled"})
                                 .required("agentIds", &R::agent_ids)
                                 .required("ruleIds", &R::rule_ids);
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyAssignment& r) {
    AutoReplyAssignment::record_spec().write(w, r);
}

// attachmentNames lacks a Column, so the row's other values can be filled without it and the list
// is set in a step of its own.
const commands::RecordSpec<AutoReplyHistoryEntry>& AutoReplyHistoryEntry::record_spec() {
    using R = AutoReplyHistoryEntry;
    static const auto spec =
        commands::RecordSpec<R>("AutoReplyHistoryEntry")
            .required("id", &R::id, commands::Column{"id"})
            .required("incomingEmailId", &R::incoming_email_id, commands::Column{"incoming_email_id"})
            .required("accountName", &R::account_name, commands::Column{"account_name"})
            .required("mode", &R::mode, commands::Column{"mode"})
            .required("workerName", &R::worker_name, commands::Column{"worker_name"})
            .required("senderEmail", &R::sender_email, commands::Column{"sender_email"})
            .required("subject", &R::subject, commands::Column{"subject"})
            .required("action", &R::action, commands::Column{"action"})
            .required("status", &R::status, commands::Column{"status"})
            .required("replySubject", &R::reply_subject, commands::Column{"reply_subject"})
            .required("detail", &R::detail, commands::Column{"detail"})
            .required("attachmentNames", &R::attachment_names)
            .required("createdAt", &R::created_at, commands::Column{"created_at"})
            .required("sentAt", &R::sent_at, commands::Column{"sent_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const AutoReplyHistoryEntry& r) {
    AutoReplyHistoryEntry::record_spec().write(w, r);
}

// No entry has a Column: a preview is the outcome of a dry run, put together in memory, and does
// not mirror a row.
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
