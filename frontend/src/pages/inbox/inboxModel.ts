// The Inbox page's records and the small rules of its display: folders, initials, times, sizes, reply addressing
// and which attachments can be shown.
import type { IncomingAttachment, IncomingEmail, InboxFolderCounts } from "../../platform/types";
import { readTimestamp } from "../../platform/utilities";

export type InboxView = "inbox" | "starred" | "all" | "drafts" | "important" | "sent" | "spam" | "trash";

export const zeroCounts: InboxFolderCounts = {
  inbox: 0,
  starred: 0,
  allMail: 0,
  drafts: 0,
  important: 0,
  sent: 0,
  spam: 0,
  trash: 0,
};

export interface Folder {
  view: InboxView;
  label: string;
  count: keyof InboxFolderCounts;
}

export const rootFolder: Folder = { view: "inbox", label: "Inbox", count: "inbox" };

// The sub-folders under Inbox, in the order the rail shows them.
export const subFolders: Folder[] = [
  { view: "starred", label: "Starred", count: "starred" },
  { view: "all", label: "All Mail", count: "allMail" },
  { view: "drafts", label: "Drafts", count: "drafts" },
  { view: "important", label: "Important", count: "important" },
  { view: "sent", label: "Sent Mail", count: "sent" },
  { view: "spam", label: "Spam", count: "spam" },
  { view: "trash", label: "Trash", count: "trash" },
];

export function folderLabel(view: InboxView): string {
  return [rootFolder, ...subFolders].find((folder) => folder.view === view)?.label ?? "Inbox";
}

export function initials(name: string, email: string): string {
  const source = name.trim() || email.split("@")[0].trim();
  if (source === "") return "?";
  return source
    .split(/\s+/)
    .slice(0, 2)
    .map((word) => [...word][0].toUpperCase())
    .join("");
}

export const isSent = (message: IncomingEmail) => message.localFolder === "sent";

// In the list a sent message is known by its recipients, any other by its sender.
export function listedCorrespondent(message: IncomingEmail): string {
  if (isSent(message)) return message.toLine;
  return message.senderName.trim() || message.senderEmail;
}

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function rowTime(receivedAt: string, language: string, now = new Date()): string {
  const date = readTimestamp(receivedAt);
  if (Number.isNaN(date.getTime())) return receivedAt;
  if (sameDay(date, now)) return date.toLocaleTimeString(language, { hour: "2-digit", minute: "2-digit" });
  return date.toLocaleDateString(language, { month: "short", day: "numeric" });
}

export function fullTime(receivedAt: string, language: string): string {
  const date = readTimestamp(receivedAt);
  return Number.isNaN(date.getTime()) ? receivedAt : date.toLocaleString(language);
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

export function splitAddresses(text: string): string[] {
  return text
    .split(/[,;]/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export interface ReplyDraft {
  toEmail: string;
  recipientName: string;
  subject: string;
}

// A reply goes to the sender, or for a message of ours to its first recipient; the body starts empty.
export function replyDraft(message: IncomingEmail): ReplyDraft {
  const sent = isSent(message);
  const toEmail = sent ? (splitAddresses(message.toLine)[0] ?? "") : message.senderEmail.trim();
  const subject = /^re:/i.test(message.subject) ? message.subject : `Re: ${message.subject}`;
  return { toEmail, recipientName: sent ? "" : message.senderName, subject };
}

export const attachmentReady = (attachment: IncomingAttachment) => attachment.id !== null && attachment.isAvailable;

export function inlineImageAttachments(message: IncomingEmail): IncomingAttachment[] {
  return message.attachments.filter(
    (a) => a.isInline && a.contentId.trim() !== "" && attachmentReady(a) && a.contentType.startsWith("image/"),
  );
}

export function contentIdKey(contentId: string): string {
  return contentId.trim().replace(/^<|>$/g, "").trim().toLowerCase();
}

export type PreviewKind = "image" | "pdf" | "text" | "none";

const textTypes = new Set(["application/json", "application/xml", "application/javascript"]);

export function previewKind(contentType: string): PreviewKind {
  const type = contentType.trim().toLowerCase();
  if (type.startsWith("image/")) return "image";
  if (type === "application/pdf") return "pdf";
  if (type.startsWith("text/") || textTypes.has(type)) return "text";
  return "none";
}

export function downloadName(filename: string): string {
  const last = filename.split(/[/\\]/).pop()?.trim() ?? "";
  return last === "" ? "attachment" : last;
}

// The save dialog's filter: the file's own extension when it looks like one.
export function downloadExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return "";
  const extension = name.slice(dot + 1).toLowerCase();
  return /^[a-z0-9]{1,12}$/.test(extension) ? extension : "";
}

export function base64Bytes(base64: string): Uint8Array {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The list after a reload keeps the selected message when it is still there, else selects the first one.
export function keptSelection(messages: IncomingEmail[], selected: number | null): number | null {
  if (selected !== null && messages.some((m) => m.id === selected)) return selected;
  return messages[0]?.id ?? null;
}
