// The History tab's filters over the loaded rows, its counters and its choices.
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
