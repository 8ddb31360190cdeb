// The rules of the campaign review: which accounts may carry the test, the repeat interval in days, hours and
// minutes, the schedule time, and the preview of the frozen message with the unsubscribe footer it will carry.
import type { AppSettings, Campaign, SmtpAccount } from "../../platform/types";
import { footerElement } from "../../platform/unsubscribeFooter";
import { escapeHtml, pickTextByLanguage } from "../../platform/utilities";

// The campaign's enabled sending accounts, in the order of the accounts list.
export function testAccounts(campaign: Campaign, accounts: SmtpAccount[]): SmtpAccount[] {
  const enabled = new Set(campaign.smtpAccounts.filter((s) => s.enabled).map((s) => s.smtpAccountId));
  return accounts.filter((account) => enabled.has(account.id));
}

export interface RepeatEntry {
  days: string;
  hours: string;
  minutes: string;
}

export function repeatEntry(repeatAfterSeconds: number): RepeatEntry {
  const total = Math.floor(Math.max(0, repeatAfterSeconds) / 60);
  return {
    days: String(Math.floor(total / 1440)),
    hours: String(Math.floor((total % 1440) / 60)),
    minutes: String(total % 60),
  };
}

// A typed count as a whole number that is never negative; a blank or unreadable field counts as 0.
function count(text: string): number {
  const value = Math.floor(Number(text));
  return Number.isFinite(value) && value > 0 ? value : 0;
}

export interface RepeatInterval {
  days: number;
  hours: number;
  minutes: number;
  totalMinutes: number;
}

export function repeatInterval(entry: RepeatEntry): RepeatInterval {
  const days = count(entry.days);
  const hours = count(entry.hours);
  const minutes = count(entry.minutes);
  return { days, hours, minutes, totalMinutes: days * 1440 + hours * 60 + minutes };
}

// Says the interval that was saved, so an entry that counted as 0 never shows up as a negative delay.
export function repeatNotice(interval: RepeatInterval): string {
  if (interval.totalMinutes === 0) return "Automatic campaign repeating disabled.";
  return (
    `Repeat enabled. The campaign will restart ${interval.days} day(s), ${interval.hours} hour(s), ` +
    `and ${interval.minutes} minute(s) after each completed run.`
  );
}

const two = (value: number) => String(value).padStart(2, "0");

// The value of a local date-and-time field, to the minute.
export function localMinute(moment: Date): string {
  return (
    `${moment.getFullYear()}-${two(moment.getMonth() + 1)}-${two(moment.getDate())}` +
    `T${two(moment.getHours())}:${two(moment.getMinutes())}`
  );
}

export function defaultScheduleTime(now: Date): string {
  return localMinute(new Date(now.getTime() + 60 * 60 * 1000));
}

// A local date-and-time field's value as the UTC text the program takes, or null when it names no moment.
export function scheduleInstant(local: string): string | null {
  if (local.trim() === "") return null;
  const moment = new Date(local);
  return Number.isNaN(moment.getTime()) ? null : moment.toISOString();
}

// The footer the campaign's messages will end with, or null when they carry none.
export function previewFooter(
  settings: Pick<AppSettings, "unsubscribeMonitoringEnabled" | "unsubscribeFooters" | "language">,
  campaign: Campaign,
): string | null {
  if (!settings.unsubscribeMonitoringEnabled || !campaign.unsubscribeEnabled) return null;
  const footer = pickTextByLanguage(settings.unsubscribeFooters ?? {}, settings.language, settings.language).trim();
  return footer === "" ? null : footer;
}

// The document of the preview frame. It is shown in a frame without scripts, so the campaign's own HTML is drawn
// as the recipient's mail program would draw it, unpersonalised.
export function previewDocument(campaign: Campaign, footer: string | null): string {
  const head = '<!doctype html><html><head><meta charset="utf-8"></head>';
  if (campaign.messageFormat === "html") {
    const tail = footer === null ? "" : footerElement(footer);
    return (
      `${head}<body style="font-family:Arial,sans-serif;padding:24px;color:#20163d">` +
      `${campaign.htmlBody}${campaign.signatureHtml}${tail}</body></html>`
    );
  }
  const tail = footer === null ? "" : `\n\n---\n${escapeHtml(footer)}`;
  return (
    `${head}<body style="font-family:ui-monospace,monospace;padding:24px;color:#20163d;white-space:pre-wrap">` +
    `${escapeHtml(campaign.textBody)}${escapeHtml(campaign.signatureText)}${tail}</body></html>`
  );
}
