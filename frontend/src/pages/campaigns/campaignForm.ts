// The campaign editor's state: where it starts for a new or an edited campaign, the checks made before saving,
// and the `save_campaign` record built from it.
import { sanitizeHtml } from "../../components/editor/editorHtml";
import { readFileBase64 } from "../../platform/utilities";
import type {
  AppSettings,
  Campaign,
  CampaignSmtpSelection,
  EmailList,
  EmailSignature,
  HtmlTemplate,
  SaveCampaignInput,
  SmtpAccount,
} from "../../platform/types";

export type MessageFormat = "html" | "plain";
export type EditorTab = MessageFormat | "template";

export const defaultSubject = "{{first_name}}, {a quick update|news for you}";
export const defaultHtmlBody = "<h1>Hello {{first_name}}</h1><p>Here is {an update|something new} for you.</p>";
export const defaultTextBody = "Hello {{first_name}}, here is an update for you.";

// One account's row in the rotation; the limit is the field's text (an empty field counts as 0).
export interface RotationEntry {
  smtpAccountId: number;
  enabled: boolean;
  limit: string;
}

// A file picked in this editor, not yet stored.
export interface NewAttachment {
  filename: string;
  contentType: string;
  base64Data: string;
  sizeBytes: number;
}

export interface CampaignForm {
  name: string;
  subject: string;
  htmlBody: string;
  textBody: string;
  messageFormat: MessageFormat;
  tab: EditorTab;
  templateId: number | null;
  templateName: string;
  listIds: number[];
  delayMin: string;
  delayMax: string;
  verifyBeforeSend: boolean;
  unsubscribeEnabled: boolean;
  consentFilter: string;
  statusFilter: string;
  signatureId: number | null;
  attachments: NewAttachment[];
  rotation: RotationEntry[];
}

export interface EditorSources {
  settings: AppSettings;
  lists: EmailList[];
  signatures: EmailSignature[];
  accounts: SmtpAccount[];
}

function newRotationEntry(account: SmtpAccount): RotationEntry {
  return { smtpAccountId: account.id, enabled: account.isVerified, limit: String(account.defaultLimit) };
}

function editedRotationEntry(account: SmtpAccount, selections: CampaignSmtpSelection[]): RotationEntry {
  const chosen = selections.find((selection) => selection.smtpAccountId === account.id);
  return {
    smtpAccountId: account.id,
    enabled: chosen?.enabled ?? false,
    limit: String(chosen?.campaignLimit ?? account.defaultLimit),
  };
}

export function initialForm(campaign: Campaign | null, sources: EditorSources): CampaignForm {
  const format: MessageFormat = campaign?.messageFormat === "plain" ? "plain" : "html";
  const firstList = sources.lists[0];
  let listIds: number[] = [];
  if (campaign && campaign.listIds.length > 0) listIds = [...campaign.listIds];
  else if (firstList) listIds = [firstList.id];
  const defaultSignature = sources.signatures.find((signature) => signature.isDefault);
  return {
    name: campaign?.name ?? "",
    subject: campaign?.subject ?? defaultSubject,
    htmlBody: campaign?.htmlBody ?? defaultHtmlBody,
    textBody: campaign?.textBody ?? defaultTextBody,
    messageFormat: format,
    tab: format,
    templateId: null,
    templateName: "",
    listIds,
    delayMin: String(campaign?.delayMinSeconds ?? sources.settings.delayMinSeconds),
    delayMax: String(campaign?.delayMaxSeconds ?? sources.settings.delayMaxSeconds),
    verifyBeforeSend: campaign?.verifyBeforeSend ?? sources.settings.verifyBeforeSend,
    unsubscribeEnabled: campaign?.unsubscribeEnabled ?? false,
    consentFilter: campaign?.recipientConsentFilter ?? "all",
    statusFilter: campaign?.recipientStatusFilter ?? "subscribed",
    signatureId: campaign?.signatureId ?? defaultSignature?.id ?? null,
    attachments: [],
    rotation: sources.accounts.map((account) =>
      campaign ? editedRotationEntry(account, campaign.smtpAccounts) : newRotationEntry(account),
    ),
  };
}

// A new campaign takes in the accounts that appear while its editor is open; an edited one keeps its rotation.
export function withNewAccounts(rotation: RotationEntry[], accounts: SmtpAccount[]): RotationEntry[] {
  const missing = accounts.filter((account) => !rotation.some((entry) => entry.smtpAccountId === account.id));
  return missing.length === 0 ? rotation : [...rotation, ...missing.map(newRotationEntry)];
}

// The rotation row of an account; an account without an entry is shown as not sending, with its own limit.
export function rotationEntry(rotation: RotationEntry[], account: SmtpAccount): RotationEntry {
  return (
    rotation.find((entry) => entry.smtpAccountId === account.id) ?? {
      smtpAccountId: account.id,
      enabled: false,
      limit: String(account.defaultLimit),
    }
  );
}

export function changeRotation(rotation: RotationEntry[], changed: RotationEntry): RotationEntry[] {
  const known = rotation.some((entry) => entry.smtpAccountId === changed.smtpAccountId);
  if (!known) return [...rotation, changed];
  return rotation.map((entry) => (entry.smtpAccountId === changed.smtpAccountId ? changed : entry));
}

// Lists stay in the order the user picked them.
export function toggleList(listIds: number[], id: number, on: boolean): number[] {
  if (!on) return listIds.filter((listId) => listId !== id);
  return listIds.includes(id) ? listIds : [...listIds, id];
}

// The number in a number field; an empty (or unreadable) field counts as 0.
export function fieldNumber(text: string): number {
  const value = Math.trunc(Number(text.trim()));
  return Number.isFinite(value) ? value : 0;
}

// The first reason the form cannot be saved, or null; checked before anything is sent.
export function formProblem(form: CampaignForm, accounts: SmtpAccount[]): string | null {
  if (form.name.trim() === "") return "Campaign name is required.";
  if (form.subject.trim() === "") return "Email subject is required.";
  if (form.listIds.length === 0) return "Select at least one email list.";
  if (form.messageFormat === "html" && form.htmlBody.trim() === "") return "Add a HTML message.";
  if (form.messageFormat === "plain" && form.textBody.trim() === "") return "Add a plain-text message.";
  const sending = accounts.some((account) => account.isVerified && rotationEntry(form.rotation, account).enabled);
  if (!sending) return "Select at least one verified SMTP account.";
  if (fieldNumber(form.delayMax) < fieldNumber(form.delayMin))
    return "Maximum delay must be equal to or greater than minimum delay.";
  return null;
}

export function saveInput(form: CampaignForm, campaignId: number | null, accounts: SmtpAccount[]): SaveCampaignInput {
  return {
    id: campaignId,
    name: form.name,
    subject: form.subject,
    messageFormat: form.messageFormat,
    htmlBody: form.htmlBody,
    textBody: form.textBody,
    listId: form.listIds[0],
    listIds: [...form.listIds],
    delayMinSeconds: fieldNumber(form.delayMin),
    delayMaxSeconds: fieldNumber(form.delayMax),
    verifyBeforeSend: form.verifyBeforeSend,
    unsubscribeEnabled: form.unsubscribeEnabled,
    recipientConsentFilter: form.consentFilter,
    recipientStatusFilter: form.statusFilter,
    signatureId: form.signatureId,
    attachments: form.attachments.map(({ filename, contentType, base64Data }) => ({
      filename,
      contentType,
      base64Data,
    })),
    smtpAccounts: accounts.map((account) => {
      const entry = form.rotation.find((e) => e.smtpAccountId === account.id);
      return {
        smtpAccountId: account.id,
        enabled: entry?.enabled ?? false,
        campaignLimit: entry ? fieldNumber(entry.limit) : account.defaultLimit,
      };
    }),
  };
}

// A saved template replaces both bodies and the format; outside HTML is cleaned before it reaches the editor.
export function withTemplate(form: CampaignForm, template: HtmlTemplate | null): CampaignForm {
  if (!template) return { ...form, templateId: null, templateName: "" };
  return {
    ...form,
    htmlBody: sanitizeHtml(template.htmlContent),
    textBody: template.textContent,
    messageFormat: template.templateFormat === "plain" ? "plain" : "html",
    templateId: template.id,
    templateName: template.name,
  };
}

// An uploaded HTML file becomes the HTML body and names a template that is not saved yet.
export function withUploadedHtml(form: CampaignForm, fileName: string, text: string): CampaignForm {
  return {
    ...form,
    htmlBody: sanitizeHtml(text),
    templateId: null,
    templateName: fileName.replace(/\.html?$/i, ""),
    messageFormat: "html",
    tab: "html",
  };
}

export function templateLabel(template: HtmlTemplate): string {
  return `${template.name} · ${template.templateFormat === "plain" ? "Plain text" : "HTML"}`;
}

export function kilobytes(sizeBytes: number): string {
  return (sizeBytes / 1024).toFixed(1);
}

// Reads one choice of files; when any of them cannot be read, none of them is added.
export async function readAttachments(files: File[]): Promise<NewAttachment[]> {
  return Promise.all(
    files.map(async (file) => ({
      filename: file.name,
      contentType: file.type || "application/octet-stream",
      base64Data: await readFileBase64(file),
      sizeBytes: file.size,
    })),
  );
}
