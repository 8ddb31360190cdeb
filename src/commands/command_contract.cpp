/*
 * Holds the fixed list of commands and answers questions about it. The rows are built once, on
 * first use, and never change afterwards, so the name index can keep pointers into them and
 * callers can keep the pointers they are given. find_contract_row builds that index from the rows
 * on its own first call, and is_read_only goes through it. The remaining functions are plain tests
 * on a row or an argument kind: which program values a row supplies, whether an argument may be
 * left out, and which word a message uses for it. CommandTable checks each body against these same
 * rows when it is registered.
 */
#include "commands/command_contract.h"

#include <map>

namespace quill::commands {

namespace {

// Marks a synchronous command that only reads (ContractRow::read_only).
constexpr bool kReads = true;

// What a command answers.
using Kind = TypeShape::Kind;

// Shape of an answer that is one named record. Pass a string literal, as every call here does: the
// parameter is only a view, and the shape ends up in rows that live until the program ends.
TypeShape record(std::string_view name) {
    return {.kind = Kind::record, .record_name = name};
}

// Shape of an answer that is a list of one record type. The list itself gets no name; the name
// sits one level down, in the single entry of `of`. For example, list_of("Contact") gives a shape
// of kind list whose `of` holds one shape of kind record named "Contact", so code that wants the
// element type must look inside `of`.
TypeShape list_of(std::string_view record_name) {
    return {.kind = Kind::list, .of = {record(record_name)}};
}

} // namespace

// A row gives, in order, the name, the mode, the supplied values, the arguments, the answer and,
// optionally, kReads. Without the last one read_only stays false, so a command counts as one that
// may change something unless its row says otherwise. The order of the arguments matters, because
// CommandTable compares them with a body's parameters by position. The row must exist before a
// body can be added under its name. The list is a function-local static, so it is filled exactly
// once even if two threads ask for it first at the same moment.
const std::vector<ContractRow>& command_contract() {
    // Locals rather than globals: the rows may be first asked for while other files' globals are being made.
    const TypeShape kNull{.kind = Kind::null};
    // These shapes are made anew on each call but are read only while `rows` is being filled, on
    // the first one. Each row takes its own copy, so nothing refers to them once the function has
    // returned.
    const TypeShape kText{.kind = Kind::text};
    // A shape can stand directly in a row, as here for count_contacts, because ContractResult
    // converts from TypeShape implicitly.
    const TypeShape kInteger{.kind = Kind::integer};
    // clang-format off
    static const std::vector<ContractRow> rows = {
        // Application core
        {"get_agreement_status", Mode::dispatcher, Supplies::state, {{"version", Arg::text}}, record("AgreementStatus"), kReads},
        {"accept_agreement", Mode::dispatcher, Supplies::state, {{"version", Arg::text}}, record("AgreementStatus")},
        {"get_language", Mode::dispatcher, Supplies::state, {}, kText, kReads},
        {"set_language", Mode::dispatcher, Supplies::state, {{"language", Arg::text}}, kText},
        {"get_settings", Mode::dispatcher, Supplies::state, {}, record("AppSettings"), kReads},
        {"save_settings", Mode::dispatcher, Supplies::app_and_state, {{"settings", Arg::record, "SaveAppSettingsInput"}}, record("AppSettings")},
        {"open_external_url", Mode::dispatcher, Supplies::none, {{"url", Arg::text}}, kNull},
        {"dashboard_summary", Mode::wrapper, Supplies::state, {}, record("DashboardSummary"), kReads},
        {"check_for_updates", Mode::task, Supplies::none, {}, record("UpdateCheckResult")},
        {"suggest_export_path", Mode::wrapper, Supplies::state, {{"fileName", Arg::text}}, kText},
        // Command surface
        {"runtime_status", Mode::dispatcher, Supplies::state, {}, record("RuntimeStatus"), kReads},
        {"exit_app", Mode::dispatcher, Supplies::app, {}, kNull},
        // Mail composition and transport
        {"send_individual_email", Mode::task, Supplies::state, {{"input", Arg::record, "SendIndividualEmailInput"}}, kText},
        // Sender accounts and verification
        {"list_smtp_accounts", Mode::wrapper, Supplies::state, {}, list_of("SmtpAccount"), kReads},
        {"begin_smtp_verification", Mode::task, Supplies::state, {{"input", Arg::record, "BeginSmtpVerificationInput"}}, record("SmtpVerificationStarted")},
        {"confirm_smtp_verification", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ConfirmSmtpVerificationInput"}}, record("SmtpAccount")},
        {"update_smtp_account_metadata", Mode::wrapper, Supplies::state, {{"input", Arg::record, "UpdateSmtpAccountMetadataInput"}}, record("SmtpAccount")},
        {"bulk_update_smtp_accounts", Mode::wrapper, Supplies::state, {{"input", Arg::record, "BulkUpdateSmtpAccountsInput"}}, list_of("SmtpAccount")},
        {"delete_smtp_account", Mode::wrapper, Supplies::state, {{"accountId", Arg::integer}}, kNull},
        {"delete_smtp_accounts", Mode::wrapper, Supplies::state, {{"accountIds", Arg::integer_list}}, kNull},
        {"import_smtp_accounts", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ImportSmtpInput"}}, record("ImportResult")},
        {"export_smtp_accounts", Mode::wrapper, Supplies::state, {{"outputPath", Arg::optional_text}}, kText},
        {"test_smtp_credentials", Mode::task, Supplies::none, {{"input", Arg::record, "TestSmtpCredentialsInput"}}, record("SmtpTestResult")},
        {"add_sender_domain", Mode::wrapper, Supplies::state, {{"domain", Arg::text}}, record("SenderDomain")},
        {"list_sender_domains", Mode::wrapper, Supplies::state, {}, list_of("SenderDomain"), kReads},
        {"check_sender_domain", Mode::task, Supplies::state, {{"domainId", Arg::integer}}, record("SenderDomain")},
        {"delete_sender_domain", Mode::wrapper, Supplies::state, {{"domainId", Arg::integer}}, kNull},
        {"verify_email", Mode::task, Supplies::none, {{"email", Arg::text}}, record("EmailCheckResult")},
        // Contacts and suppressions
        {"list_contacts", Mode::wrapper, Supplies::state, {{"query", Arg::record, "ContactQuery"}}, list_of("Contact"), kReads},
        {"count_contacts", Mode::wrapper, Supplies::state, {}, kInteger, kReads},
        {"save_contact", Mode::task, Supplies::state, {{"input", Arg::record, "SaveContactInput"}}, record("Contact")},
        {"bulk_update_contacts", Mode::wrapper, Supplies::state, {{"input", Arg::record, "BulkUpdateContactsInput"}}, kInteger},
        {"move_contacts_to_list", Mode::wrapper, Supplies::state, {{"input", Arg::record, "MoveContactsToListInput"}}, kInteger},
        {"set_contacts_archived", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SetContactsArchivedInput"}}, kInteger},
        {"delete_contacts", Mode::wrapper, Supplies::state, {{"contactIds", Arg::integer_list}}, kInteger},
        {"create_email_list", Mode::wrapper, Supplies::state, {{"input", Arg::record, "CreateEmailListInput"}}, record("EmailList")},
        {"list_email_lists", Mode::wrapper, Supplies::state, {}, list_of("EmailList"), kReads},
        {"preview_contact_import", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ImportContactsInput"}}, record("ContactImportPreview")},
        {"import_contacts", Mode::task, Supplies::state, {{"input", Arg::record, "ImportContactsInput"}}, record("ImportResult")},
        {"export_contacts", Mode::wrapper, Supplies::state, {{"listId", Arg::optional_integer}, {"format", Arg::optional_text}, {"outputPath", Arg::optional_text}}, kText},
        {"export_contact_template", Mode::wrapper, Supplies::state, {{"format", Arg::text}, {"outputPath", Arg::optional_text}}, kText},
        {"list_contact_custom_fields", Mode::wrapper, Supplies::state, {{"includeArchived", Arg::optional_boolean}}, list_of("ContactCustomField"), kReads},
        {"save_contact_custom_field", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveContactCustomFieldInput"}}, record("ContactCustomField")},
        {"set_contact_custom_field_archived", Mode::wrapper, Supplies::state, {{"fieldId", Arg::integer}, {"archived", Arg::boolean}}, kNull},
        {"delete_contact_custom_field", Mode::wrapper, Supplies::state, {{"fieldId", Arg::integer}}, kNull},
        {"add_suppression", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SuppressionInput"}}, record("Suppression")},
        {"bulk_add_suppressions", Mode::wrapper, Supplies::state, {{"input", Arg::record, "BulkSuppressionInput"}}, list_of("Suppression")},
        {"list_suppressions", Mode::wrapper, Supplies::state, {}, list_of("Suppression"), kReads},
        {"delete_suppression", Mode::wrapper, Supplies::state, {{"suppressionId", Arg::integer}}, kNull},
        {"import_suppressions", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ImportSuppressionsInput"}}, record("SuppressionImport")},
        {"export_suppressions", Mode::wrapper, Supplies::state, {{"outputPath", Arg::optional_text}}, kText},
        {"generate_random_emails", Mode::task, Supplies::none, {{"input", Arg::record, "GenerateRandomEmailsInput"}}, list_of("EmailVerification")},
        {"export_generated_emails", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ExportGeneratedEmailsInput"}}, kText},
        {"move_generated_emails_to_list", Mode::wrapper, Supplies::state, {{"input", Arg::record, "MoveGeneratedEmailsInput"}}, kInteger},
        // Campaigns and content
        {"list_campaigns", Mode::wrapper, Supplies::state, {}, list_of("Campaign"), kReads},
        {"save_campaign", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveCampaignInput"}}, record("Campaign")},
        {"set_campaign_recipient_filters", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SetCampaignRecipientFiltersInput"}}, record("Campaign")},
        {"test_send_campaign", Mode::task, Supplies::state, {{"input", Arg::record, "TestSendInput"}}, record("Campaign")},
        {"review_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}, record("Campaign")},
        {"check_campaign_start", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}, record("CampaignStartCheck")},
        {"start_campaign", Mode::wrapper, Supplies::state, {{"input", Arg::record, "StartCampaignInput"}}, record("Campaign")},
        {"schedule_campaign", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ScheduleCampaignInput"}}, record("Campaign")},
        {"set_campaign_repeat", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SetCampaignRepeatInput"}}, record("Campaign")},
        {"pause_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}, record("Campaign")},
        {"cancel_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}, record("Campaign")},
        {"reuse_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}, record("Campaign")},
        {"delete_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}, kNull},
        {"get_campaign_report", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}, record("CampaignReport")},
        {"export_campaign_report", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}, {"outputPath", Arg::optional_text}}, kText},
        {"list_html_templates", Mode::wrapper, Supplies::state, {}, list_of("HtmlTemplate"), kReads},
        {"save_html_template", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveHtmlTemplateInput"}}, record("HtmlTemplate")},
        {"export_html_template", Mode::wrapper, Supplies::state, {{"templateId", Arg::integer}, {"outputPath", Arg::text}}, kText},
        {"delete_html_template", Mode::wrapper, Supplies::state, {{"templateId", Arg::integer}}, kNull},
        {"list_signatures", Mode::wrapper, Supplies::state, {}, list_of("EmailSignature"), kReads},
        {"save_signature", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveSignatureInput"}}, record("EmailSignature")},
        {"delete_signature", Mode::wrapper, Supplies::state, {{"signatureId", Arg::integer}}, kNull},
        {"list_spintax_presets", Mode::wrapper, Supplies::state, {}, list_of("SpintaxPreset"), kReads},
        {"save_spintax_preset", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveSpintaxPresetInput"}}, record("SpintaxPreset")},
        {"delete_spintax_preset", Mode::wrapper, Supplies::state, {{"presetId", Arg::integer}}, kNull},
        // Inbox synchronisation
        {"list_imap_accounts", Mode::wrapper, Supplies::state, {}, list_of("ImapAccount")},
        {"save_imap_account", Mode::task, Supplies::state, {{"input", Arg::record, "SaveImapAccountInput"}}, record("ImapAccount")},
        {"delete_imap_account", Mode::wrapper, Supplies::state, {{"accountId", Arg::integer}}, kNull},
        {"reorder_imap_accounts", Mode::wrapper, Supplies::state, {{"accountIds", Arg::integer_list}}, list_of("ImapAccount")},
        {"import_imap_accounts", Mode::task, Supplies::state, {{"input", Arg::record, "ImportSmtpInput"}}, record("ImportResult")},
        {"export_imap_accounts", Mode::wrapper, Supplies::state, {{"outputPath", Arg::optional_text}}, kText},
        {"sync_imap_accounts", Mode::task, Supplies::state, {{"accountId", Arg::optional_integer}}, record("ImapSyncResult")},
        {"list_incoming_emails", Mode::wrapper, Supplies::state, {{"accountId", Arg::optional_integer}, {"search", Arg::text}, {"unreadOnly", Arg::boolean}, {"folder", Arg::text}}, list_of("IncomingEmail")},
        {"list_inbox_folder_counts", Mode::wrapper, Supplies::state, {{"accountId", Arg::optional_integer}}, record("InboxFolderCounts")},
        {"update_incoming_email", Mode::wrapper, Supplies::state, {{"input", Arg::record, "UpdateIncomingEmailInput"}}, kNull},
        {"block_inbox_sender", Mode::wrapper, Supplies::state, {{"senderEmail", Arg::text}}, kInteger},
        {"get_incoming_attachment_content", Mode::wrapper, Supplies::state, {{"attachmentId", Arg::integer}}, record("AttachmentContent")},
        {"save_incoming_attachment", Mode::wrapper, Supplies::state, {{"attachmentId", Arg::integer}, {"outputPath", Arg::text}}, kText},
        // Auto-reply engine
        {"list_auto_reply_agents", Mode::wrapper, Supplies::state, {}, list_of("AutoReplyAgent"), kReads},
        {"save_auto_reply_agent", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveAutoReplyAgentInput"}}, record("AutoReplyAgent")},
        {"import_auto_reply_agent_folder", Mode::wrapper, Supplies::state, {{"folderPath", Arg::text}}, record("AutoReplyAgent")},
        {"delete_auto_reply_agent", Mode::wrapper, Supplies::state, {{"agentId", Arg::integer}}, kNull},
        {"add_auto_reply_resource", Mode::wrapper, Supplies::state, {{"ownerType", Arg::text}, {"ownerId", Arg::integer}, {"filePath", Arg::text}, {"kind", Arg::text}}, record("AutoReplyResource")},
        {"delete_auto_reply_resource", Mode::wrapper, Supplies::state, {{"resourceId", Arg::integer}}, kNull},
        {"list_auto_reply_rules", Mode::wrapper, Supplies::state, {}, list_of("AutoReplyRule"), kReads},
        {"save_auto_reply_rule", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveAutoReplyRuleInput"}}, record("AutoReplyRule")},
        {"delete_auto_reply_rule", Mode::wrapper, Supplies::state, {{"ruleId", Arg::integer}}, kNull},
        {"list_auto_reply_assignments", Mode::wrapper, Supplies::state, {}, list_of("AutoReplyAssignment"), kReads},
        {"save_auto_reply_assignment", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveAutoReplyAssignmentInput"}}, kNull},
        {"list_auto_reply_history", Mode::wrapper, Supplies::state, {{"limit", Arg::optional_integer}}, list_of("AutoReplyHistoryEntry"), kReads},
        {"preview_auto_reply_ai", Mode::wrapper, Supplies::state, {{"input", Arg::record, "PreviewAutoReplyAiInput"}}, record("AutoReplyAiPreview"), kReads},
        // AI providers and analytics
        {"generate_ai_email", Mode::task, Supplies::state, {{"input", Arg::record, "AiEmailInput"}}, record("AiEmailResult")},
        {"get_google_analytics_snapshot", Mode::task, Supplies::state, {{"period", Arg::text}}, record("AnalyticsSnapshot")},
        // Contact sync
        {"contact_sync_status", Mode::wrapper, Supplies::none, {}, record("ContactSyncStatus")},
        {"contact_sync_update", Mode::wrapper, Supplies::none, {{"input", Arg::record, "UpdateContactSyncInput"}}, record("ContactSyncStatus")},
        {"contact_sync_run", Mode::task, Supplies::state, {{"automatic", Arg::boolean}}, record("ContactSyncRunResult")},
        // Email bridge and sibling requests
        {"email_bridge_command", Mode::task, Supplies::app, {{"operation", Arg::text}, {"accountIds", Arg::optional_text_list}, {"confirmed", Arg::boolean}}, record("BridgeStatus")},
    };
    // clang-format on
    return rows;
}

// The flag in the row decides, not the wording of the name: list_contacts gives true, while
// list_imap_accounts gives false because its row ends without kReads. To let a command run beside
// other reads, change its row, and only if its body keeps the rule stated at
// ContractRow::read_only.
bool is_read_only(std::string_view name) {
    const ContractRow* row = find_contract_row(name);
    // The null test has to come first: for a name without a row, && stops there and the pointer is
    // not followed.
    return row != nullptr && row->read_only;
}

// The pointer leads into the static list, so the caller does not own it and may keep it while the
// program runs. The first call pays for building the index; later ones cost one map search.
const ContractRow* find_contract_row(std::string_view name) {
    // The lambda runs once, on the first call, and threads that arrive meanwhile wait until it is
    // done. After that the map is const and can be searched from several threads without a lock.
    // Because the lambda calls command_contract(), the rows are complete before the index is, so
    // at program exit the index is destroyed before the rows it points into.
    static const auto index = [] {
        // The keys are views of the row names and the values are addresses inside the vector, so
        // nothing is copied. This holds only as long as the vector is not grown, sorted or
        // otherwise rearranged after it is built.
        std::map<std::string_view, const ContractRow*> out;
        // The loop variable must be a reference: with a copy, &row would be the address of a local
        // that is gone after each round. emplace leaves an existing entry alone, so of two rows
        // with the same name the earlier would be found and the later could not be reached by
        // name.
        for (const auto& row : command_contract())
            out.emplace(row.name, &row);
        return out;
    }();
    // The name is compared and not stored, so the caller's text needs to live only for the call.
    // An empty name matches nothing, since no row has one.
    const auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

// The Supplies values are separate cases and not flags that combine, so app_and_state has to be
// listed both here and in takes_app. For save_settings (app_and_state) both functions give true;
// for exit_app (app) only takes_app does; for open_external_url (none) neither does. A new
// Supplies value counts as supplying nothing until it is added to these tests.
bool takes_state(const ContractRow& row) {
    return row.supplies == Supplies::state || row.supplies == Supplies::app_and_state;
}

// Says what the row offers, not what a body must use: check_parameters refuses the handle or a
// facility when this is false, but does not insist on either when it is true. The state is
// stricter and must match in both directions.
bool takes_app(const ContractRow& row) {
    return row.supplies == Supplies::app || row.supplies == Supplies::app_and_state;
}

// Being optional is part of the kind, so a row carries no separate flag for it. In export_contacts
// all three arguments are optional and a call may give none of them, while export_contact_template
// needs its format and may omit only outputPath.
bool is_optional(Arg kind) {
    // There is no default label, so that a compiler that warns about unhandled enumerators points
    // here when Arg gains a kind.
    switch (kind) {
    case Arg::optional_integer:
    case Arg::optional_text:
    case Arg::optional_boolean:
    case Arg::optional_text_list:
        return true;
    // A required boolean that is absent is not the same as false: `archived` has to be given.
    // Lists of integers and records have no optional counterpart in Arg, so a row that needs one
    // calls for a new kind here and in kind_word.
    case Arg::integer:
    case Arg::text:
    case Arg::boolean:
    case Arg::integer_list:
    case Arg::record:
        return false;
    }
    // Reached only by a value that is none of the enumerators, for example one made by a cast; it
    // counts as required.
    return false;
}

// The words are string literals, so the returned view stays valid for the whole run and may be
// kept. The command table puts them into its registration errors, where the argument of
// save_contact reads "input (record SaveContactInput)".
std::string_view kind_word(Arg kind) {
    // Each kind needs a word of its own, because a mismatch is reported by printing both sides. A
    // body that takes a plain integer for sync_imap_accounts is told that it "takes integer where
    // its contract line lists accountId (optional integer)"; with equal words that message would
    // not show the difference.
    switch (kind) {
    case Arg::integer:
        return "integer";
    case Arg::optional_integer:
        return "optional integer";
    case Arg::text:
        return "text";
    case Arg::optional_text:
        return "optional text";
    case Arg::boolean:
        return "boolean";
    case Arg::optional_boolean:
        return "optional boolean";
    case Arg::integer_list:
        return "list of integers";
    case Arg::optional_text_list:
        return "optional list of texts";
    // Only the general word, since the kind alone does not tell which record is meant; describe()
    // in the command table appends the name.
    case Arg::record:
        return "record";
    }
    return "unknown kind";
}

} // namespace quill::commands
