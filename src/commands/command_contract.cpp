#include "commands/command_contract.h"

#include <map>

namespace quill::commands {

namespace {

// Marks a synchronous command that only reads (ContractRow::read_only).
constexpr bool kReads = true;

} // namespace

const std::vector<ContractRow>& command_contract() {
    // clang-format off
    static const std::vector<ContractRow> rows = {
        // Application core
        {"get_agreement_status", Mode::dispatcher, Supplies::state, {{"version", Arg::text}}, kReads},
        {"accept_agreement", Mode::dispatcher, Supplies::state, {{"version", Arg::text}}},
        {"get_language", Mode::dispatcher, Supplies::state, {}, kReads},
        {"set_language", Mode::dispatcher, Supplies::state, {{"language", Arg::text}}},
        {"get_settings", Mode::dispatcher, Supplies::state, {}, kReads},
        {"save_settings", Mode::dispatcher, Supplies::app_and_state, {{"settings", Arg::record, "SaveAppSettingsInput"}}},
        {"open_external_url", Mode::dispatcher, Supplies::none, {{"url", Arg::text}}},
        {"dashboard_summary", Mode::wrapper, Supplies::state, {}, kReads},
        {"check_for_updates", Mode::task, Supplies::none, {}},
        // Command surface
        {"runtime_status", Mode::dispatcher, Supplies::state, {}, kReads},
        {"exit_app", Mode::dispatcher, Supplies::app, {}},
        // Mail composition and transport
        {"send_individual_email", Mode::task, Supplies::state, {{"input", Arg::record, "SendIndividualEmailInput"}}},
        // Sender accounts and verification
        {"list_smtp_accounts", Mode::wrapper, Supplies::state, {}, kReads},
        {"begin_smtp_verification", Mode::task, Supplies::state, {{"input", Arg::record, "BeginSmtpVerificationInput"}}},
        {"confirm_smtp_verification", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ConfirmSmtpVerificationInput"}}},
        {"update_smtp_account_metadata", Mode::wrapper, Supplies::state, {{"input", Arg::record, "UpdateSmtpAccountMetadataInput"}}},
        {"bulk_update_smtp_accounts", Mode::wrapper, Supplies::state, {{"input", Arg::record, "BulkUpdateSmtpAccountsInput"}}},
        {"delete_smtp_account", Mode::wrapper, Supplies::state, {{"accountId", Arg::integer}}},
        {"delete_smtp_accounts", Mode::wrapper, Supplies::state, {{"accountIds", Arg::integer_list}}},
        {"import_smtp_accounts", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ImportSmtpInput"}}},
        {"export_smtp_accounts", Mode::wrapper, Supplies::state, {{"outputPath", Arg::optional_text}}},
        {"test_smtp_credentials", Mode::task, Supplies::none, {{"input", Arg::record, "TestSmtpCredentialsInput"}}},
        {"add_sender_domain", Mode::wrapper, Supplies::state, {{"domain", Arg::text}}},
        {"list_sender_domains", Mode::wrapper, Supplies::state, {}, kReads},
        {"check_sender_domain", Mode::task, Supplies::state, {{"domainId", Arg::integer}}},
        {"delete_sender_domain", Mode::wrapper, Supplies::state, {{"domainId", Arg::integer}}},
        {"verify_email", Mode::task, Supplies::none, {{"email", Arg::text}}},
        // Contacts and suppressions
        {"list_contacts", Mode::wrapper, Supplies::state, {{"query", Arg::record, "ContactQuery"}}, kReads},
        {"count_contacts", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_contact", Mode::task, Supplies::state, {{"input", Arg::record, "SaveContactInput"}}},
        {"bulk_update_contacts", Mode::wrapper, Supplies::state, {{"input", Arg::record, "BulkUpdateContactsInput"}}},
        {"move_contacts_to_list", Mode::wrapper, Supplies::state, {{"input", Arg::record, "MoveContactsToListInput"}}},
        {"set_contacts_archived", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SetContactsArchivedInput"}}},
        {"delete_contacts", Mode::wrapper, Supplies::state, {{"contactIds", Arg::integer_list}}},
        {"create_email_list", Mode::wrapper, Supplies::state, {{"input", Arg::record, "CreateEmailListInput"}}},
        {"list_email_lists", Mode::wrapper, Supplies::state, {}, kReads},
        {"preview_contact_import", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ImportContactsInput"}}},
        {"import_contacts", Mode::task, Supplies::state, {{"input", Arg::record, "ImportContactsInput"}}},
        {"export_contacts", Mode::wrapper, Supplies::state, {{"listId", Arg::optional_integer}, {"format", Arg::optional_text}, {"outputPath", Arg::optional_text}}},
        {"export_contact_template", Mode::wrapper, Supplies::state, {{"format", Arg::text}, {"outputPath", Arg::optional_text}}},
        {"list_contact_custom_fields", Mode::wrapper, Supplies::state, {{"includeArchived", Arg::optional_boolean}}, kReads},
        {"save_contact_custom_field", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveContactCustomFieldInput"}}},
        {"set_contact_custom_field_archived", Mode::wrapper, Supplies::state, {{"fieldId", Arg::integer}, {"archived", Arg::boolean}}},
        {"delete_contact_custom_field", Mode::wrapper, Supplies::state, {{"fieldId", Arg::integer}}},
        {"add_suppression", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SuppressionInput"}}},
        {"bulk_add_suppressions", Mode::wrapper, Supplies::state, {{"input", Arg::record, "BulkSuppressionInput"}}},
        {"list_suppressions", Mode::wrapper, Supplies::state, {}, kReads},
        {"delete_suppression", Mode::wrapper, Supplies::state, {{"suppressionId", Arg::integer}}},
        {"import_suppressions", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ImportSuppressionsInput"}}},
        {"export_suppressions", Mode::wrapper, Supplies::state, {{"outputPath", Arg::optional_text}}},
        {"generate_random_emails", Mode::task, Supplies::none, {{"input", Arg::record, "GenerateRandomEmailsInput"}}},
        {"export_generated_emails", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ExportGeneratedEmailsInput"}}},
        {"move_generated_emails_to_list", Mode::wrapper, Supplies::state, {{"input", Arg::record, "MoveGeneratedEmailsInput"}}},
        // Campaigns and content
        {"list_campaigns", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_campaign", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveCampaignInput"}}},
        {"set_campaign_recipient_filters", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SetCampaignRecipientFiltersInput"}}},
        {"test_send_campaign", Mode::task, Supplies::state, {{"input", Arg::record, "TestSendInput"}}},
        {"review_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}},
        {"check_campaign_start", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}},
        {"start_campaign", Mode::wrapper, Supplies::state, {{"input", Arg::record, "StartCampaignInput"}}},
        {"schedule_campaign", Mode::wrapper, Supplies::state, {{"input", Arg::record, "ScheduleCampaignInput"}}},
        {"set_campaign_repeat", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SetCampaignRepeatInput"}}},
        {"pause_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}},
        {"cancel_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}},
        {"reuse_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}},
        {"delete_campaign", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}},
        {"get_campaign_report", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}}},
        {"export_campaign_report", Mode::wrapper, Supplies::state, {{"campaignId", Arg::integer}, {"outputPath", Arg::optional_text}}},
        {"list_html_templates", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_html_template", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveHtmlTemplateInput"}}},
        {"export_html_template", Mode::wrapper, Supplies::state, {{"templateId", Arg::integer}, {"outputPath", Arg::text}}},
        {"delete_html_template", Mode::wrapper, Supplies::state, {{"templateId", Arg::integer}}},
        {"list_signatures", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_signature", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveSignatureInput"}}},
        {"delete_signature", Mode::wrapper, Supplies::state, {{"signatureId", Arg::integer}}},
        {"list_spintax_presets", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_spintax_preset", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveSpintaxPresetInput"}}},
        {"delete_spintax_preset", Mode::wrapper, Supplies::state, {{"presetId", Arg::integer}}},
        // Inbox synchronisation
        {"list_imap_accounts", Mode::wrapper, Supplies::state, {}},
        {"save_imap_account", Mode::task, Supplies::state, {{"input", Arg::record, "SaveImapAccountInput"}}},
        {"delete_imap_account", Mode::wrapper, Supplies::state, {{"accountId", Arg::integer}}},
        {"reorder_imap_accounts", Mode::wrapper, Supplies::state, {{"accountIds", Arg::integer_list}}},
        {"import_imap_accounts", Mode::task, Supplies::state, {{"input", Arg::record, "ImportSmtpInput"}}},
        {"export_imap_accounts", Mode::wrapper, Supplies::state, {{"outputPath", Arg::optional_text}}},
        {"sync_imap_accounts", Mode::task, Supplies::state, {{"accountId", Arg::optional_integer}}},
        {"list_incoming_emails", Mode::wrapper, Supplies::state, {{"accountId", Arg::optional_integer}, {"search", Arg::text}, {"unreadOnly", Arg::boolean}, {"folder", Arg::text}}},
        {"list_inbox_folder_counts", Mode::wrapper, Supplies::state, {{"accountId", Arg::optional_integer}}},
        {"update_incoming_email", Mode::wrapper, Supplies::state, {{"input", Arg::record, "UpdateIncomingEmailInput"}}},
        {"block_inbox_sender", Mode::wrapper, Supplies::state, {{"senderEmail", Arg::text}}},
        {"get_incoming_attachment_content", Mode::wrapper, Supplies::state, {{"attachmentId", Arg::integer}}},
        {"save_incoming_attachment", Mode::wrapper, Supplies::state, {{"attachmentId", Arg::integer}, {"outputPath", Arg::text}}},
        // Auto-reply engine
        {"list_auto_reply_agents", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_auto_reply_agent", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveAutoReplyAgentInput"}}},
        {"import_auto_reply_agent_folder", Mode::wrapper, Supplies::state, {{"folderPath", Arg::text}}},
        {"delete_auto_reply_agent", Mode::wrapper, Supplies::state, {{"agentId", Arg::integer}}},
        {"add_auto_reply_resource", Mode::wrapper, Supplies::state, {{"ownerType", Arg::text}, {"ownerId", Arg::integer}, {"filePath", Arg::text}, {"kind", Arg::text}}},
        {"delete_auto_reply_resource", Mode::wrapper, Supplies::state, {{"resourceId", Arg::integer}}},
        {"list_auto_reply_rules", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_auto_reply_rule", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveAutoReplyRuleInput"}}},
        {"delete_auto_reply_rule", Mode::wrapper, Supplies::state, {{"ruleId", Arg::integer}}},
        {"list_auto_reply_assignments", Mode::wrapper, Supplies::state, {}, kReads},
        {"save_auto_reply_assignment", Mode::wrapper, Supplies::state, {{"input", Arg::record, "SaveAutoReplyAssignmentInput"}}},
        {"list_auto_reply_history", Mode::wrapper, Supplies::state, {{"limit", Arg::optional_integer}}, kReads},
        {"preview_auto_reply_ai", Mode::wrapper, Supplies::state, {{"input", Arg::record, "PreviewAutoReplyAiInput"}}},
        // AI providers and analytics
        {"generate_ai_email", Mode::task, Supplies::state, {{"input", Arg::record, "AiEmailInput"}}},
        {"get_google_analytics_snapshot", Mode::task, Supplies::state, {{"period", Arg::text}}},
        // Contact sync
        {"contact_sync_status", Mode::wrapper, Supplies::none, {}},
        {"contact_sync_update", Mode::wrapper, Supplies::none, {{"input", Arg::record, "UpdateContactSyncInput"}}},
        {"contact_sync_run", Mode::task, Supplies::state, {{"automatic", Arg::boolean}}},
        // Email bridge and sibling requests
        {"email_bridge_command", Mode::task, Supplies::app, {{"operation", Arg::text}, {"accountIds", Arg::optional_text_list}, {"confirmed", Arg::boolean}}},
    };
    // clang-format on
    return rows;
}

bool is_read_only(std::string_view name) {
    const ContractRow* row = find_contract_row(name);
    return row != nullptr && row->read_only;
}

const ContractRow* find_contract_row(std::string_view name) {
    static const auto index = [] {
        std::map<std::string_view, const ContractRow*> out;
        for (const auto& row : command_contract())
            out.emplace(row.name, &row);
        return out;
    }();
    const auto it = index.find(name);
    return it == index.end() ? nullptr : it->second;
}

bool takes_state(const ContractRow& row) {
    return row.supplies == Supplies::state || row.supplies == Supplies::app_and_state;
}

bool takes_app(const ContractRow& row) {
    return row.supplies == Supplies::app || row.supplies == Supplies::app_and_state;
}

bool is_optional(Arg kind) {
    switch (kind) {
    case Arg::optional_integer:
    case Arg::optional_text:
    case Arg::optional_boolean:
    case Arg::optional_text_list:
        return true;
    case Arg::integer:
    case Arg::text:
    case Arg::boolean:
    case Arg::integer_list:
    case Arg::record:
        return false;
    }
    return false;
}

std::string_view kind_word(Arg kind) {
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
    case Arg::record:
        return "record";
    }
    return "unknown kind";
}

} // namespace quill::commands
