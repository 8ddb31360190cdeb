// The contact import dialog's rules: the starting choices, what the preview and the commit send, and the texts
// built from a preview or a result. The dialog itself only holds the state and draws it.
import type { ContactImportInput, ContactImportIssue, ContactImportPreview, ImportResult } from "../../platform/types";

export type DuplicateAction = "update" | "skip" | "duplicate";
export type UnknownFieldAction = "create" | "map" | "reject";
export type Severity = "error" | "warning";

export interface ImportChoices {
  listId: number;
  consentSource: string;
  duplicateAction: DuplicateAction;
  unknownFieldAction: UnknownFieldAction;
}

export const duplicateChoices: { value: DuplicateAction; label: string; hint: string }[] = [
  { value: "update", label: "Update existing contact", hint: "Blank imported cells keep existing values." },
  { value: "skip", label: "Skip existing contacts", hint: "Only import new contacts." },
  { value: "duplicate", label: "Import as another contact", hint: "Keep both records with separate internal IDs." },
];

export const unknownFieldChoices: { value: UnknownFieldAction; label: string }[] = [
  { value: "create", label: "Automatically create new fields" },
  { value: "map", label: "Map to existing fields" },
  { value: "reject", label: "Reject unknown fields" },
];

// The page's active list, else the first list, else 0 (the page opens the dialog only when a list exists).
export function startingListId(lists: { id: number }[], activeListId: number | null): number {
  if (activeListId !== null && lists.some((list) => list.id === activeListId)) return activeListId;
  return lists[0]?.id ?? 0;
}

export function initialChoices(listId: number): ImportChoices {
  return { listId, consentSource: "Website signup form", duplicateAction: "update", unknownFieldAction: "create" };
}

// Mappings are left out of the preview, so choosing one does not re-run it; the commit sends them and goes on
// past rows with problems, which it saves as incomplete.
export function previewInput(choices: ImportChoices, filename: string, content: string): ContactImportInput {
  return { ...choices, filename, content, fieldMappings: {}, continueOnErrors: false };
}

export function commitInput(
  choices: ImportChoices,
  filename: string,
  content: string,
  mappings: Record<string, string>,
): ContactImportInput {
  return { ...choices, filename, content, fieldMappings: { ...mappings }, continueOnErrors: true };
}

// The name without its folder: some pickers hand over a full path.
export function baseName(name: string): string {
  return name.split(/[\\/]/).pop() ?? name;
}

export function fileKind(name: string): string {
  return name.toLowerCase().endsWith(".txt") ? "UTF-8 tab-separated text" : "Comma-separated CSV";
}

export function fileSizeText(bytes: number): string {
  return `${(bytes / 1024).toFixed(1)} KB ·`;
}

export function issuesOf(preview: ContactImportPreview, severity: Severity): ContactImportIssue[] {
  return preview.issues.filter((issue) => issue.severity === severity);
}

export function tabLabel(severity: Severity, count: number): string {
  return `${severity === "error" ? "Errors" : "Warnings"} (${count})`;
}

export function noIssuesText(severity: Severity): string {
  return `No ${severity}s.`;
}

export function errorsFoundText(count: number): string {
  return `${count} import error${count > 1 ? "s" : ""} found`;
}

export function primaryLabel(importing: boolean, preview: ContactImportPreview | null): string {
  if (importing) return "Importing…";
  return preview !== null && issuesOf(preview, "error").length > 0 ? "Continue import" : "Import contacts";
}

export function canCommit(state: {
  importing: boolean;
  checking: boolean;
  preview: ContactImportPreview | null;
  consentSource: string;
}): boolean {
  return !state.importing && !state.checking && state.preview !== null && state.consentSource.trim() !== "";
}

// A column chosen as "Reject this field" is sent mapped to the empty text; an untouched one stays absent.
export function withMapping(mappings: Record<string, string>, column: string, key: string): Record<string, string> {
  return { ...mappings, [column]: key };
}

export function importNotice(result: ImportResult): string {
  return `Imported ${result.imported}; updated ${result.updated}; skipped ${result.skipped}; incomplete or invalid ${result.invalid}.`;
}
