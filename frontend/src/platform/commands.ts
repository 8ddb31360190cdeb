// Every command the page sends to the program, one typed function each: the command's name, its arguments and its
// answer are written here and nowhere else, and checked against the program's contract (contract.generated.ts).
import type { CommandArguments, CommandName, CommandResults } from "./contract.generated";
import { invokeCommand, isUnknownCommand } from "./bridge";
import { showInPageAlert, showInPageConfirm, showInPagePathDialog } from "./dialogs";
import type {
  AgreementStatus,
  AutoReplyAgent,
  AutoReplyAiPreview,
  AutoReplyAssignment,
  AutoReplyHistoryEntry,
  AutoReplyResource,
  AutoReplyRule,
  AiEmailInput,
  AiEmailResult,
  AnalyticsSnapshot,
  AppSettings,
  BeginSmtpVerificationInput,
  BridgeStatus,
  BulkUpdateContactsInput,
  BulkUpdateSmtpAccountsInput,
  Campaign,
  CampaignReport,
  CampaignStartCheck,
  Contact,
  ContactCustomField,
  ContactQuery,
  ContactSyncRunResult,
  ContactSyncStatus,
  DashboardSummary,
  EmailList,
  EmailSignature,
  EmailCheckResult,
  EmailVerification,
  ImapAccount,
  PreviewAutoReplyAiInput,
  ImapSyncResult,
  IncomingEmail,
  InboxFolderCounts,
  AttachmentContent,
  UpdateIncomingEmailInput,
  SendIndividualEmailInput,
  ContactImportInput,
  ContactImportPreview,
  ImportResult,
  RuntimeStatus,
  SaveContactCustomFieldInput,
  HtmlTemplate,
  SaveCampaignInput,
  SaveContactInput,
  SaveHtmlTemplateInput,
  SaveImapAccountInput,
  SaveAppSettingsInput,
  SaveAutoReplyAgentInput,
  SaveAutoReplyAssignmentInput,
  SaveAutoReplyRuleInput,
  SaveSignatureInput,
  SaveSpintaxPresetInput,
  SenderDomain,
  SmtpAccount,
  SmtpTestResult,
  SmtpVerificationStarted,
  SpintaxPreset,
  Suppression,
  SuppressionImport,
  SuppressionInput,
  TestSmtpCredentialsInput,
  UpdateCheckResult,
  UpdateContactSyncInput,
  UpdateSmtpAccountMetadataInput,
} from "./types";

// A command with no required argument may be called without an argument object.
type ArgumentList<N extends CommandName> =
  Record<string, never> extends CommandArguments[N] ? [args?: CommandArguments[N]] : [args: CommandArguments[N]];

// Sends a command of the contract: tsc checks its name, every argument key and kind, and the type the calling
// function declares for the answer against the program's.
function call<N extends CommandName>(name: N, ...args: ArgumentList<N>): Promise<CommandResults[N]> {
  return invokeCommand<CommandResults[N]>(name, args[0] ?? {});
}

// Application core
export const getAgreementStatus = (version: string): Promise<AgreementStatus> =>
  call("get_agreement_status", { version });
export const acceptAgreement = (version: string): Promise<AgreementStatus> => call("accept_agreement", { version });
export const getLanguage = (): Promise<string> => call("get_language");
export const setLanguage = (language: string): Promise<string> => call("set_language", { language });
export const getSettings = (): Promise<AppSettings> => call("get_settings");
export const saveSettings = (settings: SaveAppSettingsInput): Promise<AppSettings> =>
  call("save_settings", { settings });
export const openExternalUrl = (url: string): Promise<null> => call("open_external_url", { url });
export const dashboardSummary = (): Promise<DashboardSummary> => call("dashboard_summary");
export const checkForUpdates = (): Promise<UpdateCheckResult> => call("check_for_updates");
export const runtimeStatus = (): Promise<RuntimeStatus> => call("runtime_status");
// A free file of that name in the "exports" folder beside the database, which is made when it is not there yet.
export const suggestExportPath = (fileName: string): Promise<string> => call("suggest_export_path", { fileName });
export const exitApp = (): Promise<null> => call("exit_app");

// Records the pages of later areas define; the shell only holds their lists.
export const listSmtpAccounts = (): Promise<SmtpAccount[]> => call("list_smtp_accounts");
export const listSenderDomains = (): Promise<SenderDomain[]> => call("list_sender_domains");
export const listContacts = (query: ContactQuery): Promise<Contact[]> => call("list_contacts", { query });
export const countContacts = (): Promise<number> => call("count_contacts");
export const listEmailLists = (): Promise<EmailList[]> => call("list_email_lists");
export const listContactCustomFields = (includeArchived: boolean): Promise<ContactCustomField[]> =>
  call("list_contact_custom_fields", { includeArchived });
export const listSuppressions = (): Promise<Suppression[]> => call("list_suppressions");
export const listCampaigns = (): Promise<Campaign[]> => call("list_campaigns");
export const getCampaignReport = (campaignId: number): Promise<CampaignReport> =>
  call("get_campaign_report", { campaignId });
export const listSignatures = (): Promise<EmailSignature[]> => call("list_signatures");
export const listHtmlTemplates = (): Promise<HtmlTemplate[]> => call("list_html_templates");
export const listSpintaxPresets = (): Promise<SpintaxPreset[]> => call("list_spintax_presets");
export const contactSyncRun = (automatic: boolean): Promise<ContactSyncRunResult> =>
  call("contact_sync_run", { automatic });
export const contactSyncStatus = (): Promise<ContactSyncStatus> => call("contact_sync_status");
export const contactSyncUpdate = (input: UpdateContactSyncInput): Promise<ContactSyncStatus> =>
  call("contact_sync_update", { input });

// Email bridge: every operation but "status" is a change the user has approved.
export type BridgeOperation = "status" | "enable" | "select" | "disable";
export const emailBridgeCommand = (
  operation: BridgeOperation,
  accountIds: string[] | null,
  confirmed: boolean,
): Promise<BridgeStatus> => call("email_bridge_command", { operation, accountIds, confirmed });

// Contacts
export const listArchivedContacts = (listId: number | null): Promise<Contact[]> =>
  call("list_contacts", { query: { listId, archived: true, limit: 1000000 } });
export const saveContact = (input: SaveContactInput): Promise<Contact> => call("save_contact", { input });
export const bulkUpdateContacts = (input: BulkUpdateContactsInput): Promise<number> =>
  call("bulk_update_contacts", { input });
export const setContactsArchived = (contactIds: number[], archived: boolean): Promise<number> =>
  call("set_contacts_archived", { input: { contactIds, archived } });
export const deleteContacts = (contactIds: number[]): Promise<number> => call("delete_contacts", { contactIds });
export const createEmailList = (name: string, purpose: string): Promise<EmailList> =>
  call("create_email_list", { input: { name, purpose } });
export const moveContactsToList = (contactIds: number[], listId: number): Promise<number> =>
  call("move_contacts_to_list", { input: { contactIds, listId } });
export const exportContacts = (listId: number | null, format: "csv" | "txt", outputPath: string): Promise<string> =>
  call("export_contacts", { listId, format, outputPath });
export const exportContactTemplate = (format: "csv" | "txt", outputPath: string): Promise<string> =>
  call("export_contact_template", { format, outputPath });
export const previewContactImport = (input: ContactImportInput): Promise<ContactImportPreview> =>
  call("preview_contact_import", { input });
export const importContacts = (input: ContactImportInput): Promise<ImportResult> => call("import_contacts", { input });

// Custom contact fields ("Variables")
export const saveContactCustomField = (input: SaveContactCustomFieldInput): Promise<ContactCustomField> =>
  call("save_contact_custom_field", { input });
export const setContactCustomFieldArchived = (fieldId: number, archived: boolean): Promise<null> =>
  call("set_contact_custom_field_archived", { fieldId, archived });
export const deleteContactCustomField = (fieldId: number): Promise<null> =>
  call("delete_contact_custom_field", { fieldId });

// Suppressions
export const addSuppression = (input: SuppressionInput): Promise<Suppression> => call("add_suppression", { input });
export const bulkAddSuppressions = (emails: string[], listId: number | null, reason: string): Promise<Suppression[]> =>
  call("bulk_add_suppressions", { input: { emails, listId, reason } });
export const importSuppressions = (
  filename: string,
  content: string,
  listId: number | null,
): Promise<SuppressionImport> => call("import_suppressions", { input: { filename, content, listId } });
export const exportSuppressions = (outputPath: string): Promise<string> => call("export_suppressions", { outputPath });
export const deleteSuppression = (suppressionId: number): Promise<null> =>
  call("delete_suppression", { suppressionId });

// Address generator
export const generateRandomEmails = (count: number, domain: string, verify: boolean): Promise<EmailVerification[]> =>
  call("generate_random_emails", { input: { count, domain, verify } });
export const exportGeneratedEmails = (
  emails: EmailVerification[],
  format: "txt" | "csv",
  outputPath: string,
): Promise<string> => call("export_generated_emails", { input: { emails, format, outputPath } });
export const moveGeneratedEmailsToList = (emails: string[], listId: number, consentSource: string): Promise<number> =>
  call("move_generated_emails_to_list", { input: { emails, listId, consentSource } });

// Sending accounts
export const beginSmtpVerification = (input: BeginSmtpVerificationInput): Promise<SmtpVerificationStarted> =>
  call("begin_smtp_verification", { input });
export const confirmSmtpVerification = (accountId: number, code: string): Promise<SmtpAccount> =>
  call("confirm_smtp_verification", { input: { accountId, code } });
export const updateSmtpAccountMetadata = (input: UpdateSmtpAccountMetadataInput): Promise<SmtpAccount> =>
  call("update_smtp_account_metadata", { input });
export const bulkUpdateSmtpAccounts = (input: BulkUpdateSmtpAccountsInput): Promise<SmtpAccount[]> =>
  call("bulk_update_smtp_accounts", { input });
export const deleteSmtpAccounts = (accountIds: number[]): Promise<null> => call("delete_smtp_accounts", { accountIds });
export const importSmtpAccounts = (filename: string, content: string): Promise<ImportResult> =>
  call("import_smtp_accounts", { input: { filename, content } });
export const exportSmtpAccounts = (outputPath: string | null): Promise<string> =>
  call("export_smtp_accounts", { outputPath });

// Campaigns and their content
export const saveCampaign = (input: SaveCampaignInput): Promise<Campaign> => call("save_campaign", { input });
export const pauseCampaign = (campaignId: number): Promise<Campaign> => call("pause_campaign", { campaignId });
export const cancelCampaign = (campaignId: number): Promise<Campaign> => call("cancel_campaign", { campaignId });
export const reuseCampaign = (campaignId: number): Promise<Campaign> => call("reuse_campaign", { campaignId });
export const deleteCampaign = (campaignId: number): Promise<null> => call("delete_campaign", { campaignId });
export const setCampaignRecipientFilters = (
  campaignId: number,
  recipientConsentFilter: string,
  recipientStatusFilter: string,
): Promise<Campaign> =>
  call("set_campaign_recipient_filters", {
    input: { campaignId, recipientConsentFilter, recipientStatusFilter },
  });
export const testSendCampaign = (campaignId: number, smtpAccountId: number, recipient: string): Promise<Campaign> =>
  call("test_send_campaign", { input: { campaignId, smtpAccountId, recipient } });
export const reviewCampaign = (campaignId: number): Promise<Campaign> => call("review_campaign", { campaignId });
export const scheduleCampaign = (campaignId: number, scheduledAt: string): Promise<Campaign> =>
  call("schedule_campaign", { input: { campaignId, scheduledAt } });
export const setCampaignRepeat = (campaignId: number, repeatAfterSeconds: number): Promise<Campaign> =>
  call("set_campaign_repeat", { input: { campaignId, repeatAfterSeconds } });
export const checkCampaignStart = (campaignId: number): Promise<CampaignStartCheck> =>
  call("check_campaign_start", { campaignId });
export const startCampaign = (campaignId: number, ignoreSmtpDailyLimit: boolean): Promise<Campaign> =>
  call("start_campaign", { input: { campaignId, ignoreSmtpDailyLimit } });
export const saveHtmlTemplate = (input: SaveHtmlTemplateInput): Promise<HtmlTemplate> =>
  call("save_html_template", { input });
export const deleteHtmlTemplate = (templateId: number): Promise<null> => call("delete_html_template", { templateId });
export const exportCampaignReport = (campaignId: number, outputPath: string): Promise<string> =>
  call("export_campaign_report", { campaignId, outputPath });
export const saveSpintaxPreset = (input: SaveSpintaxPresetInput): Promise<SpintaxPreset> =>
  call("save_spintax_preset", { input });
export const deleteSpintaxPreset = (presetId: number): Promise<null> => call("delete_spintax_preset", { presetId });
export const saveSignature = (input: SaveSignatureInput): Promise<EmailSignature> => call("save_signature", { input });
export const deleteSignature = (signatureId: number): Promise<null> => call("delete_signature", { signatureId });
export const exportHtmlTemplate = (templateId: number, outputPath: string): Promise<string> =>
  call("export_html_template", { templateId, outputPath });
// Receive accounts
export const listImapAccounts = (): Promise<ImapAccount[]> => call("list_imap_accounts");
export const saveImapAccount = (input: SaveImapAccountInput): Promise<ImapAccount> =>
  call("save_imap_account", { input });
export const deleteImapAccount = (accountId: number): Promise<null> => call("delete_imap_account", { accountId });
export const reorderImapAccounts = (accountIds: number[]): Promise<ImapAccount[]> =>
  call("reorder_imap_accounts", { accountIds });
export const importImapAccounts = (filename: string, content: string): Promise<ImportResult> =>
  call("import_imap_accounts", { input: { filename, content } });
export const exportImapAccounts = (outputPath: string | null): Promise<string> =>
  call("export_imap_accounts", { outputPath });
export const syncImapAccounts = (accountId: number | null): Promise<ImapSyncResult> =>
  call("sync_imap_accounts", { accountId });

// Local inbox and one-off messages
export const listIncomingEmails = (
  accountId: number | null,
  search: string,
  unreadOnly: boolean,
  folder: string,
): Promise<IncomingEmail[]> => call("list_incoming_emails", { accountId, search, unreadOnly, folder });
export const listInboxFolderCounts = (accountId: number | null): Promise<InboxFolderCounts> =>
  call("list_inbox_folder_counts", { accountId });
export const updateIncomingEmail = (input: UpdateIncomingEmailInput): Promise<null> =>
  call("update_incoming_email", { input });
export const blockInboxSender = (senderEmail: string): Promise<number> => call("block_inbox_sender", { senderEmail });
export const getIncomingAttachmentContent = (attachmentId: number): Promise<AttachmentContent> =>
  call("get_incoming_attachment_content", { attachmentId });
export const saveIncomingAttachment = (attachmentId: number, outputPath: string): Promise<string> =>
  call("save_incoming_attachment", { attachmentId, outputPath });
export const sendIndividualEmail = (input: SendIndividualEmailInput): Promise<string> =>
  call("send_individual_email", { input });
// The unarchived contacts whose fields hold the typed text, for the compose dialog's recipient lookup.
export const findContacts = (search: string, limit: number): Promise<Contact[]> =>
  call("list_contacts", { query: { listId: null, search, archived: false, limit } });

// Verification tools
export const verifyEmail = (email: string): Promise<EmailCheckResult> => call("verify_email", { email });
export const addSenderDomain = (domain: string): Promise<SenderDomain> => call("add_sender_domain", { domain });
export const checkSenderDomain = (domainId: number): Promise<SenderDomain> => call("check_sender_domain", { domainId });
export const deleteSenderDomain = (domainId: number): Promise<null> => call("delete_sender_domain", { domainId });
export const testSmtpCredentials = (input: TestSmtpCredentialsInput): Promise<SmtpTestResult> =>
  call("test_smtp_credentials", { input });

// Auto reply
export const listAutoReplyHistory = (limit: number | null = null): Promise<AutoReplyHistoryEntry[]> =>
  call("list_auto_reply_history", { limit });
export const addAutoReplyResource = (
  ownerType: "agent" | "rule",
  ownerId: number,
  filePath: string,
  kind: "knowledge" | "attachment",
): Promise<AutoReplyResource> => call("add_auto_reply_resource", { ownerType, ownerId, filePath, kind });
export const deleteAutoReplyResource = (resourceId: number): Promise<null> =>
  call("delete_auto_reply_resource", { resourceId });
export const listAutoReplyRules = (): Promise<AutoReplyRule[]> => call("list_auto_reply_rules");
export const saveAutoReplyRule = (input: SaveAutoReplyRuleInput): Promise<AutoReplyRule> =>
  call("save_auto_reply_rule", { input });
export const deleteAutoReplyRule = (ruleId: number): Promise<null> => call("delete_auto_reply_rule", { ruleId });
export const listAutoReplyAgents = (): Promise<AutoReplyAgent[]> => call("list_auto_reply_agents");
export const saveAutoReplyAgent = (input: SaveAutoReplyAgentInput): Promise<AutoReplyAgent> =>
  call("save_auto_reply_agent", { input });
export const deleteAutoReplyAgent = (agentId: number): Promise<null> => call("delete_auto_reply_agent", { agentId });
export const importAutoReplyAgentFolder = (folderPath: string): Promise<AutoReplyAgent> =>
  call("import_auto_reply_agent_folder", { folderPath });
export const previewAutoReplyAi = (input: PreviewAutoReplyAiInput): Promise<AutoReplyAiPreview> =>
  call("preview_auto_reply_ai", { input });
export const listAutoReplyAssignments = (): Promise<AutoReplyAssignment[]> => call("list_auto_reply_assignments");
export const saveAutoReplyAssignment = (input: SaveAutoReplyAssignmentInput): Promise<null> =>
  call("save_auto_reply_assignment", { input });
// AI providers and analytics
export const generateAiEmail = (input: AiEmailInput): Promise<AiEmailResult> => call("generate_ai_email", { input });
export const getGoogleAnalyticsSnapshot = (period: string): Promise<AnalyticsSnapshot> =>
  call("get_google_analytics_snapshot", { period });

// The shell's own services (dialogs, theme) fall back to the page's own where there is no native window.
// The shell's dialog commands answer with this sentence when there is no native window to own a dialog.
export const noNativeDialog = "No native dialog is available.";

// Also a program without the shell's commands (an unknown name answers 404).
function isNoNativeDialog(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text === noNativeDialog || isUnknownCommand(error);
}

const saveFilters: Record<string, string> = {
  xlsx: "Excel workbook",
  html: "HTML email",
  txt: "Plain-text email",
};

export function saveFilterName(extension: string): string {
  return saveFilters[extension] ?? "CSV file";
}

// Asks where to save a file; resolves with the chosen path, or null when the user cancels.
export async function chooseSaveDestination(
  suggestedName: string,
  extension: string,
  filterName = saveFilterName(extension),
): Promise<string | null> {
  try {
    return await invokeCommand<string | null>("shell_save_dialog", {
      suggestedName,
      filterName,
      extensions: extension === "" ? [] : [extension],
    });
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    // The page's own dialog offers the file in the program's export folder, so that Save alone saves there. Where
    // that folder cannot be made, it opens empty and says why, so that a full path elsewhere still saves.
    let suggestedPath = "";
    let reason: string | undefined;
    try {
      suggestedPath = await suggestExportPath(suggestedName);
    } catch (failure) {
      reason = failure instanceof Error ? failure.message : String(failure);
    }
    return showInPagePathDialog({ mode: "save", suggestedPath, filterName, reason });
  }
}

// Asks for a file or folder to open; resolves with the chosen path, or null when the user cancels.
export async function chooseOpenPath(options: {
  title: string;
  directory?: boolean;
  filterName?: string;
  extensions?: string[];
}): Promise<string | null> {
  try {
    return await invokeCommand<string | null>("shell_open_dialog", { ...options });
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    return showInPagePathDialog({ mode: "open", suggestedPath: "", filterName: options.filterName ?? options.title });
  }
}

// Replacements for the page's alert and confirm: a native box where there is one, else the page's own dialog.
export async function alertMessage(message: string): Promise<void> {
  try {
    await invokeCommand("shell_message", { message });
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    await showInPageAlert(message);
  }
}

export async function confirmMessage(message: string): Promise<boolean> {
  try {
    return (await invokeCommand<boolean>("shell_confirm", { message })) === true;
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    return showInPageConfirm(message);
  }
}

export async function setApplicationTheme(theme: "light" | "dark"): Promise<void> {
  try {
    await invokeCommand("shell_set_theme", { theme });
  } catch {
    // Without a native window the page's own colours are all there is.
  }
}
