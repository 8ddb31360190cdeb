// The records the front-end shell exchanges with the program, with their JSON keys.
export interface RuntimeStatus {
  appVersion: string;
  platform: string;
  architecture: string;
  dataPath: string;
}

export interface AgreementStatus {
  accepted: boolean;
  acceptedVersion: string | null;
  acceptedAt: string | null;
}

export interface UpdateCheckResult {
  configured: boolean;
  available: boolean;
  currentVersion: string;
  latestVersion: string | null;
  notes: string | null;
  downloadUrl: string | null;
  message: string;
}

export interface OffHoursReply {
  subject: string;
  body: string;
}

export interface AppSettings {
  language: string;
  appearance: string;
  layoutTheme: string;
  defaultSmtpLimit: number;
  verifyBeforeImport: boolean;
  verifyBeforeSend: boolean;
  delayMinSeconds: number;
  delayMaxSeconds: number;
  maxRetryAttempts: number;
  aiProvider: string;
  aiModel: string;
  aiApiKeyConfigured: boolean;
  backgroundMode: boolean;
  startAtLogin: boolean;
  notificationsEnabled: boolean;
  inboxNotificationsEnabled: boolean;
  unsubscribeMonitoringEnabled: boolean;
  unsubscribeFooterEn: string;
  unsubscribeFooterMs: string;
  unsubscribeFooterZhCn: string;
  unsubscribeFooters: Record<string, string>;
  autoReplyProcessExistingOnStartup: boolean;
  offHoursAutoReplyEnabled: boolean;
  offHoursBusinessDays: number[];
  offHoursBusinessStart: string;
  offHoursBusinessEnd: string;
  offHoursDefaultLanguage: string;
  offHoursReplies: Record<string, OffHoursReply>;
  googleAnalyticsEnabled: boolean;
  googleAnalyticsPropertyId: string;
  googleAnalyticsCredentialsConfigured: boolean;
}

// The settings record as `save_settings` takes it: no "configured" flags, and a secret only when one is given.
export type SaveAppSettingsInput = Omit<AppSettings, "aiApiKeyConfigured" | "googleAnalyticsCredentialsConfigured"> & {
  aiApiKey: string | null;
  clearAiApiKey: boolean;
  googleAnalyticsCredentialsJson: string | null;
  clearGoogleAnalyticsCredentials: boolean;
};

// The dashboard's counters and latest campaigns; the Dashboard page reads its fields.
export type DashboardSummary = Record<string, unknown>;

// Which contacts `list_contacts` answers: one list or all of them, at most `limit`.
export interface ContactQuery {
  listId: number | null;
  archived?: boolean;
  limit: number;
}

// One contact as `list_contacts` answers it.
export interface Contact {
  id: number;
  email: string;
  firstName: string;
  lastName: string;
  displayName: string;
  displayNameCustom: boolean;
  phone: string;
  address: string;
  postcode: string;
  country: string;
  countryCode: string;
  company: string;
  jobTitle: string;
  birthday: string;
  language: string;
  languageCode: string;
  currency: string;
  taxNumber: string;
  leadSource: string;
  consent: string;
  notes: string;
  product: string;
  purpose: string;
  customFields: unknown;
  verificationStatus: string;
  verificationDetail: string;
  consentSource: string;
  consentAt: string | null;
  status: string;
  createdAt: string;
}

// `save_contact`: a new contact (id null) or a changed one; other keys of a contact may ride along.
export interface SaveContactInput {
  id: number | null;
  listId: number;
  email: string;
  firstName: string;
  lastName: string;
  displayName: string;
  displayNameCustom: boolean;
  phone: string;
  address: string;
  postcode: string;
  country: string;
  countryCode: string;
  company: string;
  jobTitle: string;
  birthday: string;
  language: string;
  languageCode: string;
  currency: string;
  taxNumber: string;
  leadSource: string;
  consent: string;
  notes: string;
  product: string;
  purpose: string;
  customFields: unknown;
  consentSource: string;
  status: string;
}

// `bulk_update_contacts`: the ids, and only the fields to change.
export interface BulkUpdateContactsInput {
  contactIds: number[];
  country?: string;
  countryCode?: string;
  purpose?: string;
  consentSource?: string;
  customFields?: Record<string, string>;
}

export interface ContactCustomField {
  id: number;
  label: string;
  key: string;
  fieldType: string;
  options: string[];
  archived: boolean;
  createdAt: string;
  updatedAt: string;
}

// `save_contact_custom_field`: a new definition (id null) or a changed one; the choices as typed.
export interface SaveContactCustomFieldInput {
  id: number | null;
  label: string;
  key: string;
  fieldType: string;
  options: string[];
}

// One suppressed address: everywhere ("global") or for one list ("list").
export interface Suppression {
  id: number;
  email: string;
  scope: string;
  listId: number | null;
  reason: string;
  createdAt: string;
}

export interface SuppressionInput {
  email: string;
  listId: number | null;
  reason: string;
}

// An address with the outcome of its check, as the address generator answers it.
export interface EmailVerification {
  email: string;
  verificationStatus: string;
  verificationDetail: string;
}

export interface EmailList {
  id: number;
  name: string;
  purpose: string;
  contactCount: number;
  activeCount: number;
  createdAt: string;
}

// What one contact-sync pass changed.
export interface ContactSyncRunResult {
  applied?: number;
  archived?: number;
  deleted?: number;
}

export interface SharedData {
  runtimeStatus: RuntimeStatus | null;
  dashboardSummary: DashboardSummary | null;
  settings: AppSettings;
  smtpAccounts: SmtpAccount[];
  emailLists: EmailList[];
  campaigns: Campaign[];
  suppressions: Suppression[];
  senderDomains: SenderDomain[];
  signatures: EmailSignature[];
  htmlTemplates: HtmlTemplate[];
  spintaxPresets: SpintaxPreset[];
  customFields: ContactCustomField[];
}

export interface Notice {
  text: string;
  isError: boolean;
}

// One campaign's delivery report (`get_campaign_report`), read again every 2 s while the Reports page shows it.
export interface CampaignReport {
  campaign: Campaign;
  deliveries: Delivery[];
  events: CampaignEvent[];
  unsubscribeCount: number;
  unsubscribes: CampaignUnsubscribe[];
}

// One queued or sent message of a campaign, with its recipient's current address and the account last used.
export interface Delivery {
  id: number;
  campaignId: number;
  contactId: number;
  email: string;
  smtpAccountId: number | null;
  smtpAccountName: string | null;
  status: string;
  attemptCount: number;
  providerResponse: string;
  errorCategory: string;
  queuedAt: string;
  sentAt: string | null;
  nextAttemptAt: string | null;
  updatedAt: string;
}

export interface CampaignEvent {
  eventType: string;
  detail: string;
  createdAt: string;
}

// The STOP replies of one sender address attributed to a campaign.
export interface CampaignUnsubscribe {
  id: number;
  email: string;
  accountName: string;
  attribution: string;
  detectedAt: string;
}

// A sending account with today's usage (`list_smtp_accounts`); the password never leaves the program.
export interface SmtpAccount {
  id: number;
  name: string;
  provider: string;
  host: string;
  port: number;
  security: string;
  username: string;
  fromEmail: string;
  replyToEmail: string;
  fromName: string;
  defaultLimit: number;
  sentToday: number;
  campaignSentToday: number;
  testSentToday: number;
  vantrellSentToday: number;
  isActive: boolean;
  isVerified: boolean;
  verificationRecipient: string;
  lastTestedAt: string | null;
  createdAt: string;
}

// `begin_smtp_verification`: a new account (id null) or a changed one, with the password typed (empty keeps it).
export interface BeginSmtpVerificationInput {
  id: number | null;
  name: string;
  provider: string;
  host: string;
  port: number;
  security: string;
  username: string;
  password: string;
  fromEmail: string;
  replyToEmail: string;
  fromName: string;
  verificationRecipient: string;
  defaultLimit: number;
}

export interface SmtpVerificationStarted {
  accountId: number;
  expiresAt: string;
  recipient: string;
  smtpResponse: string;
}

export interface UpdateSmtpAccountMetadataInput {
  accountId: number;
  name: string;
  fromEmail: string;
  replyToEmail: string;
  fromName: string;
}

export interface BulkUpdateSmtpAccountsInput {
  accountIds: number[];
  defaultLimit: number | null;
  isActive: boolean | null;
}

export interface ImportResult {
  imported: number;
  updated: number;
  duplicates: number;
  invalid: number;
  skipped: number;
  risky: number;
  messages: string[];
}

export interface ContactImportInput {
  listId: number;
  filename: string;
  content: string;
  consentSource: string;
  duplicateAction: string;
  unknownFieldAction: string;
  fieldMappings: Record<string, string>;
  continueOnErrors: boolean;
}

export interface ContactImportIssue {
  row: number;
  field: string;
  severity: string;
  message: string;
}

export interface ContactImportPreview {
  totalRows: number;
  readyRows: number;
  duplicateRows: number;
  issues: ContactImportIssue[];
  unknownFields: string[];
}

// The receive settings of one sending account; never a password.
export interface ImapAccount {
  smtpAccountId: number;
  accountName: string;
  email: string;
  host: string;
  port: number;
  security: string;
  username: string;
  mailbox: string;
  useSmtpPassword: boolean;
  enabled: boolean;
  lastSyncedAt: string | null;
  lastError: string | null;
  unreadCount: number;
  totalCount: number;
}

export interface SaveImapAccountInput {
  smtpAccountId: number;
  host: string;
  port: number;
  security: string;
  username: string;
  password: string;
  mailbox: string;
  useSmtpPassword: boolean;
  enabled: boolean;
}

export interface ImapSyncResult {
  accountsSynced: number;
  messagesReceived: number;
  failedAccounts: number;
}

export interface EmailCheckResult {
  email: string;
  status: string;
  detail: string;
  syntaxValid: boolean;
  domainHasMx: boolean | null;
}

export interface SenderDomain {
  id: number;
  domain: string;
  verificationToken: string;
  dnsName: string;
  dnsValue: string;
  status: string;
  checkedAt: string | null;
  createdAt: string;
}

export interface TestSmtpCredentialsInput {
  host: string;
  port: number;
  security: string;
  username: string;
  password: string;
  fromEmail: string;
  recipient: string;
}

export interface SmtpTestResult {
  success: boolean;
  response: string;
}

// One account of a campaign's rotation: whether it sends and the most messages of this campaign it may send.
export interface CampaignSmtpSelection {
  smtpAccountId: number;
  enabled: boolean;
  campaignLimit: number;
}

// A file stored with a campaign (its metadata; the bytes stay in the program).
export interface CampaignAttachment {
  id: number;
  filename: string;
  contentType: string;
  sizeBytes: number;
}

// A campaign as every campaign command answers it, with its live delivery counts.
export interface Campaign {
  id: number;
  name: string;
  subject: string;
  messageFormat: string;
  htmlBody: string;
  textBody: string;
  listId: number;
  listName: string;
  listIds: number[];
  listNames: string[];
  status: string;
  delayMinSeconds: number;
  delayMaxSeconds: number;
  verifyBeforeSend: boolean;
  unsubscribeEnabled: boolean;
  recipientConsentFilter: string;
  recipientStatusFilter: string;
  signatureId: number | null;
  signatureName: string | null;
  signatureHtml: string;
  signatureText: string;
  attachments: CampaignAttachment[];
  total: number;
  successful: number;
  failed: number;
  suppressed: number;
  pending: number;
  createdAt: string;
  updatedAt: string;
  startedAt: string | null;
  completedAt: string | null;
  testSentAt: string | null;
  reviewedAt: string | null;
  scheduledAt: string | null;
  cancelledAt: string | null;
  repeatAfterSeconds: number;
  ignoreSmtpDailyLimit: boolean;
  smtpAccounts: CampaignSmtpSelection[];
}

// What `check_campaign_start` answers: the audience, what the sending accounts can still carry today, and the
// sentence that says so.
export interface CampaignStartCheck {
  recipientCount: number;
  remainingDailyCapacity: number;
  willExceedDailyLimit: boolean;
  warning: string;
}

// A file to add to a campaign, as Base64 text.
export interface CampaignAttachmentInput {
  filename: string;
  contentType: string;
  base64Data: string;
}

// `save_campaign`: a new draft (id null) or the changed content of one; only new files travel.
export interface SaveCampaignInput {
  id: number | null;
  name: string;
  subject: string;
  messageFormat: string;
  htmlBody: string;
  textBody: string;
  listId: number;
  listIds: number[];
  delayMinSeconds: number;
  delayMaxSeconds: number;
  verifyBeforeSend: boolean;
  unsubscribeEnabled: boolean;
  recipientConsentFilter: string;
  recipientStatusFilter: string;
  signatureId: number | null;
  attachments: CampaignAttachmentInput[];
  smtpAccounts: CampaignSmtpSelection[];
}

export interface HtmlTemplate {
  id: number;
  name: string;
  templateFormat: string;
  htmlContent: string;
  textContent: string;
  createdAt: string;
  updatedAt: string;
}

// `save_html_template`: a new template (id null) or a changed one.
export interface SaveHtmlTemplateInput {
  id: number | null;
  name: string;
  templateFormat: string;
  htmlContent: string;
  textContent: string;
}

export interface EmailSignature {
  id: number;
  name: string;
  htmlContent: string;
  textContent: string;
  isDefault: boolean;
  createdAt: string;
  updatedAt: string;
}

export interface SpintaxPreset {
  id: number;
  name: string;
  content: string;
  createdAt: string;
  updatedAt: string;
}

// One attachment of a received or sent message; `id` is null when its bytes are not stored.
export interface IncomingAttachment {
  id: number | null;
  filename: string;
  contentType: string;
  sizeBytes: number;
  contentId: string;
  isInline: boolean;
  isAvailable: boolean;
}

// One message of the local inbox (`list_incoming_emails`).
export interface IncomingEmail {
  id: number;
  smtpAccountId: number;
  accountName: string;
  accountEmail: string;
  mailbox: string;
  uid: number;
  messageId: string;
  senderName: string;
  senderEmail: string;
  toLine: string;
  ccLine: string;
  subject: string;
  receivedAt: string;
  snippet: string;
  textBody: string;
  htmlBody: string;
  attachments: IncomingAttachment[];
  isRead: boolean;
  isStarred: boolean;
  localFolder: string;
  isImportant: boolean;
  isPinned: boolean;
}

export interface InboxFolderCounts {
  inbox: number;
  starred: number;
  allMail: number;
  drafts: number;
  important: number;
  sent: number;
  spam: number;
  trash: number;
}

export interface AttachmentContent {
  id: number;
  filename: string;
  contentType: string;
  sizeBytes: number;
  base64Data: string;
}

// `update_incoming_email`: the message and only the marks that change.
export interface UpdateIncomingEmailInput {
  emailId: number;
  isRead?: boolean;
  isStarred?: boolean;
  isImportant?: boolean;
  isPinned?: boolean;
  localFolder?: string;
}

// `send_individual_email`: one message through one sending account.
export interface SendIndividualEmailInput {
  smtpAccountId: number;
  toEmail: string;
  recipientName: string;
  ccEmails: string[];
  bccEmails: string[];
  subject: string;
  textBody: string;
  htmlBody: string;
  signatureId: number | null;
  attachments: CampaignAttachmentInput[];
}

// `save_spintax_preset`: a new preset (id null) or a changed one.
export interface SaveSpintaxPresetInput {
  id: number | null;
  name: string;
  content: string;
}

// `save_signature`: a new signature (id null) or a changed one.
export interface SaveSignatureInput {
  id: number | null;
  name: string;
  htmlContent: string;
  textContent: string;
  isDefault: boolean;
}
