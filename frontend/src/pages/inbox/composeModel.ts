// The rules of the compose dialog: which accounts may send, what a template or a saved contact puts in, the
// attachment limits, and the record `send_individual_email` receives.
import { escapeHtml } from "../../platform/utilities";
import type { CampaignAttachmentInput, Contact, EmailSignature, HtmlTemplate, SmtpAccount } from "../../platform/types";
import { splitAddresses } from "./inboxModel";

export const lookupDelayMs = 180;
export const lookupLimit = 20;
export const mebibyte = 1024 * 1024;
export const perFileLimit = 20 * mebibyte;
export const totalLimit = 25 * mebibyte;
export const perFileLimitSentence = "{{name}} exceeds the 20 MB per-file attachment limit.";
export const totalLimitSentence = "Email attachments exceed the 25 MB total limit.";

export const sendingAccounts = (accounts: SmtpAccount[]) => accounts.filter((a) => a.isActive && a.isVerified);

export function accountLabel(account: SmtpAccount): string {
  return `${account.fromName.trim() || account.name} · ${account.fromEmail}`;
}

export function templateLabel(template: HtmlTemplate, format: (text: string) => string): string {
  return `${template.name} · ${format(template.templateFormat === "plain" ? "Plain text" : "HTML")}`;
}

export function signatureLabel(signature: EmailSignature, format: (text: string) => string): string {
  return signature.isDefault ? `${signature.name} · ${format("Default")}` : signature.name;
}

export const defaultSignatureId = (signatures: EmailSignature[]) => signatures.find((s) => s.isDefault)?.id ?? null;

export type BodyTab = "rich" | "html";

// A template replaces the body: HTML in the HTML tab, plain text as escaped lines in the rich-text tab.
export function templateBody(template: HtmlTemplate | null): { tab: BodyTab | null; html: string } {
  if (!template) return { tab: null, html: "" };
  if (template.templateFormat === "plain")
    return { tab: "rich", html: escapeHtml(template.textContent).replace(/\r?\n/g, "<br>") };
  return { tab: "html", html: template.htmlContent };
}

export const lookupKey = (typed: string) => typed.trim().toLowerCase();

export function matchingContact(contacts: Contact[], typed: string): Contact | null {
  const wanted = lookupKey(typed);
  return contacts.find((contact) => contact.email.trim().toLowerCase() === wanted) ?? null;
}

export function contactName(contact: Contact): string {
  const display = contact.displayName.trim();
  if (display !== "") return display;
  return [contact.firstName.trim(), contact.lastName.trim()].filter((part) => part !== "").join(" ");
}

function filled(value: unknown): boolean {
  if (value === null || value === undefined) return false;
  return String(value).trim() !== "";
}

// The personalisation placeholders worth offering for this contact: the common ones it has, then its own fields.
export function contactPlaceholders(contact: Contact): string[] {
  const keys: string[] = [];
  if (filled(contact.firstName)) keys.push("first_name");
  if (filled(contact.displayName)) keys.push("display_name");
  if (filled(contact.company)) keys.push("company");
  const custom = contact.customFields;
  if (custom && typeof custom === "object" && !Array.isArray(custom)) {
    for (const [key, value] of Object.entries(custom as Record<string, unknown>))
      if (filled(value) && !keys.includes(key)) keys.push(key);
  }
  return keys.slice(0, 5);
}

export interface PickedFile {
  name: string;
  size: number;
}

// One addition of files is taken whole or refused whole.
export function attachmentRefusal(alreadyAttached: number, files: PickedFile[]): string | null {
  const large = files.find((file) => file.size > perFileLimit);
  if (large) return perFileLimitSentence.replace("{{name}}", large.name);
  const total = files.reduce((sum, file) => sum + file.size, alreadyAttached);
  return total > totalLimit ? totalLimitSentence : null;
}

const blockTags = new Set([
  "address",
  "article",
  "aside",
  "blockquote",
  "div",
  "dl",
  "dt",
  "dd",
  "footer",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "header",
  "hr",
  "li",
  "ol",
  "p",
  "pre",
  "section",
  "table",
  "tr",
  "ul",
]);

// The text of the body as a reader sees it: blocks start new lines (paragraphs leave a blank one), line breaks
// are kept, and runs of white space outside preformatted text are one space.
export function htmlText(html: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  let out = "";
  let pending = 0;
  const breakBefore = (count: number) => {
    pending = Math.max(pending, count);
  };
  const write = (text: string) => {
    if (text === "") return;
    if (out !== "" && pending > 0) out = out.replace(/ +$/, "") + "\n".repeat(pending);
    pending = 0;
    out += out.endsWith("\n") ? text.replace(/^ +/, "") : text;
  };
  const walk = (node: Node, pre: boolean) => {
    if (node.nodeType === Node.TEXT_NODE) {
      const text = node.textContent ?? "";
      write(pre ? text : text.replace(/\s+/g, " "));
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    const tag = (node as Element).localName;
    if (tag === "br") {
      write("\n");
      return;
    }
    if (tag === "style" || tag === "script" || tag === "head" || tag === "title") return;
    const lines = tag === "p" ? 2 : blockTags.has(tag) ? 1 : 0;
    breakBefore(lines);
    node.childNodes.forEach((child) => walk(child, pre || tag === "pre"));
    breakBefore(lines);
  };
  doc.body.childNodes.forEach((child) => walk(child, false));
  return out.trim();
}

export interface ComposeForm {
  smtpAccountId: number | null;
  toEmail: string;
  recipientName: string;
  cc: string;
  bcc: string;
  subject: string;
  html: string;
  signatureId: number | null;
  attachments: (CampaignAttachmentInput & { sizeBytes: number })[];
}

export function canSend(form: ComposeForm, sending: boolean): boolean {
  return (
    !sending &&
    form.smtpAccountId !== null &&
    form.toEmail.trim() !== "" &&
    form.subject.trim() !== "" &&
    htmlText(form.html).trim() !== ""
  );
}

export function sendInput(form: ComposeForm) {
  return {
    smtpAccountId: form.smtpAccountId as number,
    toEmail: form.toEmail,
    recipientName: form.recipientName,
    ccEmails: splitAddresses(form.cc),
    bccEmails: splitAddresses(form.bcc),
    subject: form.subject,
    textBody: htmlText(form.html),
    htmlBody: form.html,
    signatureId: form.signatureId,
    attachments: form.attachments.map(({ filename, contentType, base64Data }) => ({
      filename,
      contentType,
      base64Data,
    })),
  };
}
