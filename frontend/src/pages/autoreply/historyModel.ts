// The History tab's filters over the loaded rows, its counters and its choices.
import { translateText } from "../../platform/i18n";
import type { AutoReplyHistoryEntry } from "../../platform/types";
import { readTimestamp } from "../../platform/utilities";

export interface HistoryFilters {
  search: string;
  account: string;
  worker: string;
  mode: string;
  status: string;
  // Calendar dates "YYYY-MM-DD" in local time, or "".
  from: string;
  to: string;
}

export const noFilters: HistoryFilters = {
  search: "",
  account: "",
  worker: "",
  mode: "",
  status: "",
  from: "",
  to: "",
};

export const modeChoices = [
  { value: "ai", label: "AI agents" },
  { value: "rule", label: "Rule-based" },
  { value: "off_hours", label: "Off-hours auto reply" },
];

export const statusChoices = [
  { value: "sent", label: "Sent" },
  { value: "sent_with_warning", label: "Sent with warning" },
  { value: "skipped", label: "Skipped" },
  { value: "failed", label: "Failed" },
];

export function modeLabel(mode: string): string {
  return modeChoices.find((choice) => choice.value === mode)?.label ?? mode;
}

export function statusLabel(status: string): string {
  return statusChoices.find((choice) => choice.value === status)?.label ?? status;
}

// The local moment a calendar date starts, or its last second.
function localDay(date: string, end: boolean): Date | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  if (!match) return null;
  const [year, month, day] = [Number(match[1]), Number(match[2]) - 1, Number(match[3])];
  return end ? new Date(year, month, day, 23, 59, 59) : new Date(year, month, day, 0, 0, 0);
}

export function passesFilters(row: AutoReplyHistoryEntry, filters: HistoryFilters): boolean {
  const search = filters.search.trim().toLowerCase();
  if (search !== "") {
    const haystack = [row.senderEmail, row.subject, row.workerName, row.detail].join(" ").toLowerCase();
    if (!haystack.includes(search)) return false;
  }
  if (filters.account !== "" && row.accountName !== filters.account) return false;
  if (filters.worker !== "" && row.workerName !== filters.worker) return false;
  if (filters.mode !== "" && row.mode !== filters.mode) return false;
  if (filters.status !== "" && row.status !== filters.status) return false;
  const time = readTimestamp(row.createdAt).getTime();
  const from = localDay(filters.from, false);
  if (from && time < from.getTime()) return false;
  const to = localDay(filters.to, true);
  if (to && time > to.getTime()) return false;
  return true;
}

export function historyCounters(rows: AutoReplyHistoryEntry[]) {
  const count = (test: (row: AutoReplyHistoryEntry) => boolean) => rows.filter(test).length;
  return {
    sent: count((row) => row.status === "sent" || row.status === "sent_with_warning"),
    warnings: count((row) => row.status === "sent_with_warning"),
    skipped: count((row) => row.status === "skipped"),
    failed: count((row) => row.status === "failed"),
  };
}

// Every non-empty value in order of first appearance.
export function distinctValues(values: string[]): string[] {
  return [...new Set(values.filter((value) => value !== ""))];
}

// The engine writes a row's detail in English and it is stored so; the page shows it in the display language. Most
// details are one dictionary text, or one with a variable part; a sent reply with warnings and a failure that used
// up its retries are put together from several, so each piece is translated on its own.
const sentWithWarnings = ["Rule-based reply sent. ", "AI reply sent. ", "Off-hours reply sent. "];
const warningLabel = /(?:Local record|History|Contact sync|Contact note) warning: /g;
const retriesUsedUp = / Retry limit reached after \d+ attempts\.$/;

function translatedWarnings(text: string, language: string): string {
  const starts = [...text.matchAll(warningLabel)].map((match) => match.index ?? 0);
  if (starts[0] !== 0) return translateText(text, language);
  return starts
    .map((start, i) => {
      const piece = text.slice(start, starts[i + 1] ?? text.length).trim();
      const label = piece.slice(0, piece.indexOf(": ") + 2);
      const detail = piece.slice(label.length);
      return translateText(`${label}{{detail}}`, language).replace("{{detail}}", translateText(detail, language));
    })
    .join(" ");
}

export function historyDetailText(detail: string, language: string): string {
  const retries = retriesUsedUp.exec(detail);
  if (retries)
    return `${historyDetailText(detail.slice(0, retries.index), language)} ${translateText(retries[0].trim(), language)}`;
  const sent = sentWithWarnings.find((prefix) => detail.startsWith(prefix));
  if (sent)
    return translateText(`${sent}{{detail}}`, language).replace(
      "{{detail}}",
      translatedWarnings(detail.slice(sent.length), language),
    );
  return translateText(detail, language);
}
