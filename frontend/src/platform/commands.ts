// Every command the page sends to the program, one typed function each: the command's name and the shape of its
// arguments are written here and nowhere else.
import { invokeCommand } from "./bridge";
import { showInPageAlert, showInPageConfirm, showInPagePathDialog } from "./dialogs";
import type {
  AgreementStatus,
  AppSettings,
  BeginSmtpVerificationInput,
  BulkUpdateContactsInput,
  BulkUpdateSmtpAccountsInput,
  Campaign,
  CampaignReport,
  CampaignStartCheck,
  Contact,
  ContactCustomField,
  ContactQuery,
  ContactSyncRunResult,
  DashboardSummary,
  EmailList,
  EmailSignature,
  EmailCheckResult,
  EmailVerification,
  ImapAccount,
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
  SaveSignatureInput,
  SaveSpintaxPresetInput,
  SenderDomain,
  SmtpAccount,
  SmtpTestResult,
  SmtpVerificationStarted,
  SpintaxPreset,
  Suppression,
  SuppressionInput,
  TestSmtpCredentialsInput,
  UpdateCheckResult,
  UpdateSmtpAccountMetadataInput,
} from "./types";

// Application core
export const getAgreementStatus = (version: string) =>
  invokeCommand<AgreementStatus>("get_agreement_status", { version });
export const acceptAgreement = (version: string) => invokeCommand<AgreementStatus>("accept_agreement", { version });
export const getLanguage = () => invokeCommand<string>("get_language");
export const setLanguage = (language: string) => invokeCommand<string>("set_language", { language });
export const getSettings = () => invokeCommand<AppSettings>("get_settings");
export const saveSettings = (settings: SaveAppSettingsInput) =>
  invokeCommand<AppSettings>("save_settings", { settings });
export const openExternalUrl = (url: string) => invokeCommand<null>("open_external_url", { url });
export const dashboardSummary = () => invokeCommand<DashboardSummary>("dashboard_summary");
export const checkForUpdates = () => invokeCommand<UpdateCheckResult>("check_for_updates");
export const runtimeStatus = () => invokeCommand<RuntimeStatus>("runtime_status");
export const exitApp = () => invokeCommand<null>("exit_app");

// Records the pages of later areas define; the shell only holds their lists.
export const listSmtpAccounts = () => invokeCommand<SmtpAccount[]>("list_smtp_accounts");
export const listSenderDomains = () => invokeCommand<SenderDomain[]>("list_sender_domains");
export const listContacts = (query: ContactQuery) => invokeCommand<Contact[]>("list_contacts", { query });
export const countContacts = () => invokeCommand<number>("count_contacts");
export const listEmailLists = () => invokeCommand<EmailList[]>("list_email_lists");
export const listContactCustomFields = (includeArchived: boolean) =>
  invokeCommand<ContactCustomField[]>("list_contact_custom_fields", { includeArchived });
export const listSuppressions = () => invokeCommand<Suppression[]>("list_suppressions");
export const listCampaigns = () => invokeCommand<Campaign[]>("list_campaigns");
export const getCampaignReport = (campaignId: number) =>
  invokeCommand<CampaignReport>("get_campaign_report", { campaignId });
export const listSignatures = () => invokeCommand<EmailSignature[]>("list_signatures");
export const listHtmlTemplates = () => invokeCommand<HtmlTemplate[]>("list_html_templates");
export const listSpintaxPresets = () => invokeCommand<SpintaxPreset[]>("list_spintax_presets");
export const contactSyncRun = (automatic: boolean) =>
  invokeCommand<ContactSyncRunResult>("contact_sync_run", { automatic });

// Contacts
export const listArchivedContacts = (listId: number | null) =>
  invokeCommand<Contact[]>("list_contacts", { query: { listId, archived: true, limit: 1000000 } });
export const saveContact = (input: SaveContactInput) => invokeCommand<Contact>("save_contact", { input });
export const bulkUpdateContacts = (input: BulkUpdateContactsInput) =>
  invokeCommand<number>("bulk_update_contacts", { input });
export const setContactsArchived = (contactIds: number[], archived: boolean) =>
  invokeCommand<number>("set_contacts_archived", { input: { contactIds, archived } });
export const deleteContacts = (contactIds: number[]) => invokeCommand<number>("delete_contacts", { contactIds });
export const createEmailList = (name: string, purpose: string) =>
  invokeCommand<EmailList>("create_email_list", { input: { name, purpose } });
export const moveContactsToList = (contactIds: number[], listId: number) =>
  invokeCommand<number>("move_contacts_to_list", { input: { contactIds, listId } });
export const exportContacts = (listId: number | null, format: "csv" | "txt", outputPath: string) =>
  invokeCommand<string>("export_contacts", { listId, format, outputPath });
export const exportContactTemplate = (format: "csv" | "txt", outputPath: string) =>
  invokeCommand<string>("export_contact_template", { format, outputPath });
export const previewContactImport = (input: ContactImportInput) =>
  invokeCommand<ContactImportPreview>("preview_contact_import", { input });
export const importContacts = (input: ContactImportInput) => invokeCommand<ImportResult>("import_contacts", { input });

// Custom contact fields ("Variables")
export const saveContactCustomField = (input: SaveContactCustomFieldInput) =>
  invokeCommand<ContactCustomField>("save_contact_custom_field", { input });
export const setContactCustomFieldArchived = (fieldId: number, archived: boolean) =>
  invokeCommand<null>("set_contact_custom_field_archived", { fieldId, archived });
export const deleteContactCustomField = (fieldId: number) =>
  invokeCommand<null>("delete_contact_custom_field", { fieldId });

// Suppressions
export const addSuppression = (input: SuppressionInput) => invokeCommand<Suppression>("add_suppression", { input });
export const bulkAddSuppressions = (emails: string[], listId: number | null, reason: string) =>
  invokeCommand<Suppression[]>("bulk_add_suppressions", { input: { emails, listId, reason } });
export const importSuppressions = (filename: string, content: string, listId: number | null) =>
  invokeCommand<Suppression[]>("import_suppressions", { input: { filename, content, listId } });
export const exportSuppressions = (outputPath: string) => invokeCommand<string>("export_suppressions", { outputPath });
export const deleteSuppression = (suppressionId: number) =>
  invokeCommand<null>("delete_suppression", { suppressionId });

// Address generator
export const generateRandomEmails = (count: number, domain: string, verify: boolean) =>
  invokeCommand<EmailVerification[]>("generate_random_emails", { input: { count, domain, verify } });
export const exportGeneratedEmails = (emails: EmailVerification[], format: "txt" | "csv", outputPath: string) =>
  invokeCommand<string>("export_generated_emails", { input: { emails, format, outputPath } });
export const moveGeneratedEmailsToList = (emails: string[], listId: number, consentSource: string) =>
  invokeCommand<number>("move_generated_emails_to_list", { input: { emails, listId, consentSource } });

// Sending accounts
export const beginSmtpVerification = (input: BeginSmtpVerificationInput) =>
  invokeCommand<SmtpVerificationStarted>("begin_smtp_verification", { input });
export const confirmSmtpVerification = (accountId: number, code: string) =>
  invokeCommand<SmtpAccount>("confirm_smtp_verification", { input: { accountId, code } });
export const updateSmtpAccountMetadata = (input: UpdateSmtpAccountMetadataInput) =>
  invokeCommand<SmtpAccount>("update_smtp_account_metadata", { input });
export const bulkUpdateSmtpAccounts = (input: BulkUpdateSmtpAccountsInput) =>
  invokeCommand<SmtpAccount[]>("bulk_update_smtp_accounts", { input });
export const deleteSmtpAccounts = (accountIds: number[]) => invokeCommand<null>("delete_smtp_accounts", { accountIds });
export const importSmtpAccounts = (filename: string, content: string) =>
  invokeCommand<ImportResult>("import_smtp_accounts", { input: { filename, content } });
export const exportSmtpAccounts = (outputPath: string | null) =>
  invokeCommand<string>("export_smtp_accounts", { outputPath });

// Campaigns and their content
export const saveCampaign = (input: SaveCampaignInput) => invokeCommand<Campaign>("save_campaign", { input });
export const pauseCampaign = (campaignId: number) => invokeCommand<Campaign>("pause_campaign", { campaignId });
export const cancelCampaign = (campaignId: number) => invokeCommand<Campaign>("cancel_campaign", { campaignId });
export const reuseCampaign = (campaignId: number) => invokeCommand<Campaign>("reuse_campaign", { campaignId });
export const deleteCampaign = (campaignId: number) => invokeCommand<null>("delete_campaign", { campaignId });
export const setCampaignRecipientFilters = (
  campaignId: number,
  recipientConsentFilter: string,
  recipientStatusFilter: string,
) =>
  invokeCommand<Campaign>("set_campaign_recipient_filters", {
    input: { campaignId, recipientConsentFilter, recipientStatusFilter },
  });
export const testSendCampaign = (campaignId: number, smtpAccountId: number, recipient: string) =>
  invokeCommand<Campaign>("test_send_campaign", { input: { campaignId, smtpAccountId, recipient } });
export const reviewCampaign = (campaignId: number) => invokeCommand<Campaign>("review_campaign", { campaignId });
export const scheduleCampaign = (campaignId: number, scheduledAt: string) =>
  invokeCommand<Campaign>("schedule_campaign", { input: { campaignId, scheduledAt } });
export const setCampaignRepeat = (campaignId: number, repeatAfterSeconds: number) =>
  invokeCommand<Campaign>("set_campaign_repeat", { input: { campaignId, repeatAfterSeconds } });
export const checkCampaignStart = (campaignId: number) =>
  invokeCommand<CampaignStartCheck>("check_campaign_start", { campaignId });
export const startCampaign = (campaignId: number, ignoreSmtpDailyLimit: boolean) =>
  invokeCommand<Campaign>("start_campaign", { input: { campaignId, ignoreSmtpDailyLimit } });
export const saveHtmlTemplate = (input: SaveHtmlTemplateInput) =>
  invokeCommand<HtmlTemplate>("save_html_template", { input });
export const deleteHtmlTemplate = (templateId: number) => invokeCommand<null>("delete_html_template", { templateId });
export const exportCampaignReport = (campaignId: number, outputPath: string) =>
  invokeCommand<string>("export_campaign_report", { campaignId, outputPath });
export const saveSpintaxPreset = (input: SaveSpintaxPresetInput) =>
  invokeCommand<SpintaxPreset>("save_spintax_preset", { input });
export const deleteSpintaxPreset = (presetId: number) => invokeCommand<null>("delete_spintax_preset", { presetId });
export const saveSignature = (input: SaveSignatureInput) => invokeCommand<EmailSignature>("save_signature", { input });
export const deleteSignature = (signatureId: number) => invokeCommand<null>("delete_signature", { signatureId });
export const exportHtmlTemplate = (templateId: number, outputPath: string) =>
  invokeCommand<string>("export_html_template", { templateId, outputPath });
// Receive accounts
export const listImapAccounts = () => invokeCommand<ImapAccount[]>("list_imap_accounts");
export const saveImapAccount = (input: SaveImapAccountInput) =>
  invokeCommand<ImapAccount>("save_imap_account", { input });
export const deleteImapAccount = (accountId: number) => invokeCommand<null>("delete_imap_account", { accountId });
export const reorderImapAccounts = (accountIds: number[]) =>
  invokeCommand<ImapAccount[]>("reorder_imap_accounts", { accountIds });
export const importImapAccounts = (filename: string, content: string) =>
  invokeCommand<ImportResult>("import_imap_accounts", { input: { filename, content } });
export const exportImapAccounts = (outputPath: string | null) =>
  invokeCommand<string>("export_imap_accounts", { outputPath });
export const syncImapAccounts = (accountId: number | null) =>
  invokeCommand<ImapSyncResult>("sync_imap_accounts", { accountId });

// Local inbox and one-off messages
export const listIncomingEmails = (accountId: number | null, search: string, unreadOnly: boolean, folder: string) =>
  invokeCommand<IncomingEmail[]>("list_incoming_emails", { accountId, search, unreadOnly, folder });
export const listInboxFolderCounts = (accountId: number | null) =>
  invokeCommand<InboxFolderCounts>("list_inbox_folder_counts", { accountId });
export const updateIncomingEmail = (input: UpdateIncomingEmailInput) =>
  invokeCommand<null>("update_incoming_email", { input });
export const blockInboxSender = (senderEmail: string) => invokeCommand<number>("block_inbox_sender", { senderEmail });
export const getIncomingAttachmentContent = (attachmentId: number) =>
  invokeCommand<AttachmentContent>("get_incoming_attachment_content", { attachmentId });
export const saveIncomingAttachment = (attachmentId: number, outputPath: string) =>
  invokeCommand<string>("save_incoming_attachment", { attachmentId, outputPath });
export const sendIndividualEmail = (input: SendIndividualEmailInput) =>
  invokeCommand<string>("send_individual_email", { input });
// The unarchived contacts whose fields hold the typed text, for the compose dialog's recipient lookup.
export const findContacts = (search: string, limit: number) =>
  invokeCommand<Contact[]>("list_contacts", { query: { listId: null, search, archived: false, limit } });

// Verification tools
export const verifyEmail = (email: string) => invokeCommand<EmailCheckResult>("verify_email", { email });
export const addSenderDomain = (domain: string) => invokeCommand<SenderDomain>("add_sender_domain", { domain });
export const checkSenderDomain = (domainId: number) => invokeCommand<SenderDomain>("check_sender_domain", { domainId });
export const deleteSenderDomain = (domainId: number) => invokeCommand<null>("delete_sender_domain", { domainId });
export const testSmtpCredentials = (input: TestSmtpCredentialsInput) =>
  invokeCommand<SmtpTestResult>("test_smtp_credentials", { input });

// The shell's own services (dialogs, theme) fall back to the page's own where there is no native window.
// The shell's dialog commands answer with this sentence when there is no native window to own a dialog.
export const noNativeDialog = "No native dialog is available.";

function isNoNativeDialog(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text === noNativeDialog || text.startsWith("Command shell_");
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
    return showInPagePathDialog({ mode: "save", suggestedName, filterName });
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
    return showInPagePathDialog({ mode: "open", suggestedName: "", filterName: options.filterName ?? options.title });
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
