/*
 * Describes how the JSON input of the auto-reply commands maps onto argument records for agents,
 * previews, assignments and rules. A record type hands out one shared spec, built when it is first
 * asked for; required() marks keys that a caller has to send and optional() the ones it may leave
 * out. Agents and rules share a pattern in which a missing id means a new item. The specs name
 * keys and members and add no range checks of their own.
 */
#include "records/autoreply_args.h"

#include "commands/arg_reader.h"

namespace quill::records {

using commands::RecordSpec;

const RecordSpec<SaveAutoReplyAgentInput>& SaveAutoReplyAgentInput::record_spec() {
    using R = SaveAutoReplyAgentInput;
    // contextMessages and enabled have defaults in the struct, 0 and false, but are still listed
    // as required, so the defaults do not make the keys optional.
    static const auto spec = RecordSpec<R>("SaveAutoReplyAgentInput")
                                 .optional("id", &R::id)
                                 .required("name", &R::name)
                                 .required("description", &R::description)
                                 .required("prompt", &R::prompt)
                                 .required("allowedTopics", &R::allowed_topics)
                                 .required("blockedTopics", &R::blocked_topics)
                                 .required("defaultLanguage", &R::default_language)
                                 .required("contextMessages", &R::context_messages)
                                 .required("enabled", &R::enabled);
    return spec;
}

// language is required as a key even though its text may be empty: no choice is sent as "", not by
// leaving the key out.
const RecordSpec<PreviewAutoReplyAiInput>& PreviewAutoReplyAiInput::record_spec() {
    using R = PreviewAutoReplyAiInput;
    static const auto spec = RecordSpec<R>("PreviewAutoReplyAiInput")
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("senderEmail", &R::sender_email)
                                 .required("subject", &R::subject)
                                 .required("body", &R::body)
                                 .required("language", &R::language);
    return spec;
}

// The order of agentIds carries meaning: for [7, 3], agent 7 ranks first and is the fallback, so
// the list must not be sorted on the way.
const RecordSpec<SaveAutoReplyAssignmentInput>& SaveAutoReplyAssignmentInput::record_spec() {
    using R = SaveAutoReplyAssignmentInput;
    static const auto spec = RecordSpec<R>("SaveAutoReplyAssignmentInput")
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("mode", &R::mode)
                                 .required("enabled", &R::enabled)
                                 .required("agentIds", &R::agent_ids)
                                 .required("ruleIds", &R::rule_ids);
    return spec;
}

// conditions become typed records here, whereas translations is taken as a whole JSON value, so
// its member type does not catch a wrong shape inside it.
const RecordSpec<SaveAutoReplyRuleInput>& SaveAutoReplyRuleInput::record_spec() {
    using R = SaveAutoReplyRuleInput;
    static const auto spec = RecordSpec<R>("SaveAutoReplyRuleInput")
                                 .optional("id", &R::id)
                                 .required("name", &R::name)
                                 .required("priority", &R::priority)
                                 .required("matchMode", &R::match_mode)
                                 .required("conditions", &R::conditions)
                                 .required("translations", &R::translations)
                                 .required("defaultLanguage", &R::default_language)
                                 .required("noteTemplate", &R::note_template)
                                 .required("attachmentResourceIds", &R::attachment_resource_ids)
                                 .required("enabled", &R::enabled);
    return spec;
}

} // namespace quill::records
