/*
 * Collects the record types of the program in one list, so that code can go through their shapes
 * without naming the types. An entry is a pointer to an instance of the record_shape_of template,
 * and calling it returns the RecordShape of that type by value. The records stay unaware of the
 * list: the dependency runs from here to their headers, which is why so many are included. Callers
 * get a const reference to the one shared vector, loop over it and call the entries they want.
 */
#include "records/record_catalog.h"

#include "commands/arg_reader.h"
#include "records/accounts_args.h"
#include "records/accounts_results.h"
#include "records/ai_args.h"
#include "records/ai_results.h"
#include "records/autoreply_args.h"
#include "records/autoreply_results.h"
#include "records/bridge_results.h"
#include "records/campaigns_args.h"
#include "records/campaigns_results.h"
#include "records/contact_sync_results.h"
#include "records/contacts_args.h"
#include "records/contacts_results.h"
#include "records/core_results.h"
#include "records/inbox_args.h"
#include "records/inbox_results.h"
#include "records/lists_args.h"
#include "records/mail_args.h"
#include "records/runtime_results.h"
#include "records/settings_args.h"
#include "records/settings_results.h"
#include "records/shared_records.h"
#include "records/sibling_results.h"

namespace quill::records {

// The list is kept by hand, so a new record type needs its header included above and a line below.
// Without that line the program still builds, and the type is simply absent for whoever walks the
// catalog. Argument records, result records and records used inside others are all listed in their
// own right: IncomingAttachment has an entry although IncomingEmail already holds a vector of it.
const std::vector<commands::RecordShape (*)()>& record_catalog() {
    // Taking the address of a template instance makes the compiler generate it, so a type that
    // record_shape_of cannot handle stops the build here. It does not call it: filling the vector
    // builds no shape, and that work waits until a caller invokes an entry. The vector keeps order
    // and duplicates, so a type listed twice would be visited twice. Entries for the core, inbox,
    // lists and mail records follow the order in which their tables are defined, which makes it
    // easy to compare the two by eye.
    static const std::vector<commands::RecordShape (*)()> shapes = {
        &commands::record_shape_of<TestSmtpCredentialsInput>,
        &commands::record_shape_of<ConfirmSmtpVerificationInput>,
        &commands::record_shape_of<UpdateSmtpAccountMetadataInput>,
        &commands::record_shape_of<BeginSmtpVerificationInput>,
        &commands::record_shape_of<SaveImapAccountInput>,
        &commands::record_shape_of<BulkUpdateSmtpAccountsInput>,
        &commands::record_shape_of<ImportSmtpInput>,
        &commands::record_shape_of<SmtpAccount>,
        &commands::record_shape_of<SmtpTestResult>,
        &commands::record_shape_of<SmtpVerificationStarted>,
        &commands::record_shape_of<SenderDomain>,
        &commands::record_shape_of<EmailCheckResult>,
        &commands::record_shape_of<AiEmailInput>,
        &commands::record_shape_of<AiEmailResult>,
        &commands::record_shape_of<AnalyticsTrendPoint>,
        &commands::record_shape_of<AnalyticsVisitors>,
        &commands::record_shape_of<AnalyticsCampaignRow>,
        &commands::record_shape_of<AnalyticsSnapshot>,
        &commands::record_shape_of<SaveAutoReplyAgentInput>,
        &commands::record_shape_of<PreviewAutoReplyAiInput>,
        &commands::record_shape_of<SaveAutoReplyAssignmentInput>,
        &commands::record_shape_of<SaveAutoReplyRuleInput>,
        &commands::record_shape_of<AutoReplyResource>,
        &commands::record_shape_of<AutoReplyRule>,
        &commands::record_shape_of<AutoReplyAgent>,
        &commands::record_shape_of<AutoReplyAssignment>,
        &commands::record_shape_of<AutoReplyHistoryEntry>,
        &commands::record_shape_of<AutoReplyAiPreview>,
        &commands::record_shape_of<SaveCampaignInput>,
        &commands::record_shape_of<SetCampaignRecipientFiltersInput>,
        &commands::record_shape_of<SetCampaignRepeatInput>,
        &commands::record_shape_of<ScheduleCampaignInput>,
        &commands::record_shape_of<StartCampaignInput>,
        &commands::record_shape_of<TestSendInput>,
        &commands::record_shape_of<SaveSignatureInput>,
        &commands::record_shape_of<SaveHtmlTemplateInput>,
        &commands::record_shape_of<SaveSpintaxPresetInput>,
        &commands::record_shape_of<CampaignAttachment>,
        &commands::record_shape_of<Campaign>,
        &commands::record_shape_of<CampaignStartCheck>,
        &commands::record_shape_of<Delivery>,
        &commands::record_shape_of<CampaignEvent>,
        &commands::record_shape_of<CampaignUnsubscribe>,
        &commands::record_shape_of<CampaignReport>,
        &commands::record_shape_of<HtmlTemplate>,
        &commands::record_shape_of<EmailSignature>,
        &commands::record_shape_of<SpintaxPreset>,
        &commands::record_shape_of<ContactQuery>,
        &commands::record_shape_of<SaveContactInput>,
        &commands::record_shape_of<BulkUpdateContactsInput>,
        &commands::record_shape_of<ImportContactsInput>,
        &commands::record_shape_of<MoveContactsToListInput>,
        &commands::record_shape_of<SetContactsArchivedInput>,
        &commands::record_shape_of<SaveContactCustomFieldInput>,
        &commands::record_shape_of<UpdateContactSyncInput>,
        &commands::record_shape_of<ContactSyncPeer>,
        &commands::record_shape_of<ContactSyncStatus>,
        &commands::record_shape_of<ContactSyncRunResult>,
        &commands::record_shape_of<Contact>,
        &commands::record_shape_of<EmailList>,
        &commands::record_shape_of<ContactCustomField>,
        &commands::record_shape_of<Suppression>,
        &commands::record_shape_of<SuppressionImport>,
        &commands::record_shape_of<ImportResult>,
        &commands::record_shape_of<ContactImportIssue>,
        &commands::record_shape_of<ContactImportPreview>,
        &commands::record_shape_of<EmailVerification>,
        &commands::record_shape_of<DashboardSummary>,
        &commands::record_shape_of<AgreementStatus>,
        &commands::record_shape_of<UpdateCheckResult>,
        &commands::record_shape_of<UpdateIncomingEmailInput>,
        &commands::record_shape_of<ImapAccount>,
        &commands::record_shape_of<IncomingAttachment>,
        &commands::record_shape_of<IncomingEmail>,
        &commands::record_shape_of<InboxFolderCounts>,
        &commands::record_shape_of<AttachmentContent>,
        &commands::record_shape_of<ImapSyncResult>,
        &commands::record_shape_of<CreateEmailListInput>,
        &commands::record_shape_of<SuppressionInput>,
        &commands::record_shape_of<ImportSuppressionsInput>,
        &commands::record_shape_of<BulkSuppressionInput>,
        &commands::record_shape_of<GenerateRandomEmailsInput>,
        &commands::record_shape_of<GeneratedEmailInput>,
        &commands::record_shape_of<ExportGeneratedEmailsInput>,
        &commands::record_shape_of<MoveGeneratedEmailsInput>,
        &commands::record_shape_of<CampaignAttachmentInput>,
        &commands::record_shape_of<SendIndividualEmailInput>,
        &commands::record_shape_of<RuntimeStatus>,
        &commands::record_shape_of<SaveAppSettingsInput>,
        &commands::record_shape_of<AppSettings>,
        &commands::record_shape_of<OffHoursReply>,
        &commands::record_shape_of<AutoReplyRuleCondition>,
        &commands::record_shape_of<CampaignSmtpSelection>,
        &commands::record_shape_of<IntegrationSmtpAccount>,
        &commands::record_shape_of<IntegrationFailure>,
        &commands::record_shape_of<BridgeStatus>,
    };
    // The vector is built once, on the first call, and C++ guards that step when several threads
    // arrive together. Later calls return the same object, so a caller can keep the reference
    // instead of copying the list.
    return shapes;
}

} // namespace quill::records
