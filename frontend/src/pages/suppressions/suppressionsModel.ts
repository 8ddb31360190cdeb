// The Suppression Contact page's in-memory work: which suppressions pass the filters, how a row names its list
// and its date, and which contacts the contacts page shows as suppressed.
import type { EmailList, Suppression, SuppressionImport } from "../../platform/types";

// "" is every list, "global" the global suppressions only, anything else one list's id.
export type ListFilter = string;

export interface SuppressionFilters {
  email: string;
  reason: string;
  list: ListFilter;
}

export function visibleSuppressions(suppressions: Suppression[], filters: SuppressionFilters): Suppression[] {
  const email = filters.email.toLowerCase();
  const reason = filters.reason.toLowerCase();
  return suppressions.filter((s) => {
    if (!s.email.toLowerCase().includes(email) || !s.reason.toLowerCase().includes(reason)) return false;
    if (filters.list === "") return true;
    if (filters.list === "global") return s.listId === null;
    return s.listId !== null && String(s.listId) === filters.list;
  });
}

// The list's name, or the English text to show (translated on the page) when there is none.
export function listCell(suppression: Suppression, lists: EmailList[]): { name: string; userNamed: boolean } {
  if (suppression.listId === null) return { name: "Global", userNamed: false };
  const list = lists.find((l) => l.id === suppression.listId);
  return list ? { name: list.name, userNamed: true } : { name: "Deleted list", userNamed: false };
}

// Stored times are UTC without a zone ("2026-01-02 03:04:05"); an added one carries its offset.
export function stampDate(stamp: string): Date | null {
  const iso = stamp.trim().replace(" ", "T");
  const zoned = /(Z|[+-]\d{2}:?\d{2})$/i.test(iso) || !iso.includes("T") ? iso : `${iso}Z`;
  const date = new Date(zoned);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function dateText(stamp: string, language: string): string {
  const date = stampDate(stamp);
  return date ? date.toLocaleDateString(language) : stamp;
}

// The notice after an import; entries stored globally because their list is missing here are said, with their count.
export function importNotice(result: SuppressionImport): string {
  const imported = "Suppression contacts imported.";
  if (result.savedAsGlobal === 0) return imported;
  return `${imported} ${result.savedAsGlobal} row(s) named a contact list that does not exist here and were saved as global suppressions.`;
}
