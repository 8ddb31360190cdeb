// The rule editor's draft: the blank rule, loading a saved one, its reply languages and the checks made before a
// save.
import type { AutoReplyRule, AutoReplyRuleCondition, SaveAutoReplyRuleInput } from "../../platform/types";
import { languageName, normalizeLanguageTag } from "../../platform/utilities";

export interface Translation {
  subject: string;
  body: string;
}

export interface RuleDraft {
  id: number | null;
  name: string;
  // The priority box's text, taken as a number when saved.
  priority: string;
  matchMode: string;
  conditions: AutoReplyRuleCondition[];
  // Reply languages in the draft's order.
  translations: [string, Translation][];
  defaultLanguage: string;
  noteTemplate: string;
  attachmentResourceIds: number[];
  enabled: boolean;
}

export const newCondition = (): AutoReplyRuleCondition => ({ field: "subject", operator: "contains", value: "" });

export function blankRule(): RuleDraft {
  return {
    id: null,
    name: "",
    priority: "100",
    matchMode: "all",
    conditions: [newCondition()],
    translations: [["en", { subject: "", body: "" }]],
    defaultLanguage: "en",
    noteTemplate: "",
    attachmentResourceIds: [],
    enabled: true,
  };
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

// The stored translations as ordered pairs; anything but an object of objects reads as none.
export function translationsOf(stored: unknown): [string, Translation][] {
  if (!stored || typeof stored !== "object" || Array.isArray(stored)) return [];
  return Object.entries(stored as Record<string, unknown>).map(([code, value]) => {
    const entry = value && typeof value === "object" ? (value as Record<string, unknown>) : {};
    return [code, { subject: text(entry.subject), body: text(entry.body) }];
  });
}

export function draftOf(rule: AutoReplyRule): RuleDraft {
  return {
    id: rule.id,
    name: rule.name,
    priority: String(rule.priority),
    matchMode: rule.matchMode,
    conditions: rule.conditions.map((c) => ({ ...c })),
    translations: translationsOf(rule.translations),
    defaultLanguage: rule.defaultLanguage,
    noteTemplate: rule.noteTemplate,
    attachmentResourceIds: [...rule.attachmentResourceIds],
    enabled: rule.enabled,
  };
}

// The snapshot form of a draft: two drafts are the same exactly when these are.
export const snapshotOf = (draft: RuleDraft) => JSON.stringify(draft);

export const priorityOf = (draft: RuleDraft) => Number(draft.priority);

export function saveInputOf(draft: RuleDraft): SaveAutoReplyRuleInput {
  return {
    id: draft.id,
    name: draft.name,
    priority: priorityOf(draft),
    matchMode: draft.matchMode,
    conditions: draft.conditions,
    translations: Object.fromEntries(draft.translations),
    defaultLanguage: draft.defaultLanguage,
    noteTemplate: draft.noteTemplate,
    attachmentResourceIds: draft.attachmentResourceIds,
    enabled: draft.enabled,
  };
}

export const codesOf = (draft: RuleDraft) => draft.translations.map(([code]) => code);

// The first sentence that refuses the save, or "".
export function saveRefusal(draft: RuleDraft, interfaceLanguage: string): string {
  if (draft.name.trim() === "") return "Enter a rule name.";
  const priority = priorityOf(draft);
  if (!Number.isInteger(priority) || priority < 0 || priority > 10000) return "Priority must be between 0 and 10000.";
  if (draft.conditions.length === 0 || draft.conditions.some((c) => c.value.trim() === ""))
    return "Complete every rule condition.";
  if (draft.translations.length === 0) return "Add at least one reply language.";
  if (!codesOf(draft).includes(draft.defaultLanguage)) return "Select a configured default reply language.";
  const blank = draft.translations.find(([, t]) => t.body.trim() === "");
  if (blank) return `Enter a reply message for ${languageName(blank[0], interfaceLanguage)} or remove that language.`;
  return "";
}

// The draft with an empty reply under the typed code, normalised; or the sentence that refuses it.
export function withLanguage(
  draft: RuleDraft,
  typed: string,
): { draft: RuleDraft; code: string } | { refusal: string } {
  const code = normalizeLanguageTag(typed);
  if (code === "") return { refusal: "Enter a valid language code, such as fr, ja, or pt-BR." };
  if (codesOf(draft).some((other) => other.toLowerCase() === code.toLowerCase()))
    return { refusal: "That reply language is already configured." };
  return { draft: { ...draft, translations: [...draft.translations, [code, { subject: "", body: "" }]] }, code };
}

// The draft without `code`; the first remaining language becomes the default when the default went.
export function withoutLanguage(draft: RuleDraft, code: string): RuleDraft {
  const translations = draft.translations.filter(([other]) => other !== code);
  const defaultLanguage =
    draft.defaultLanguage === code && translations.length > 0 ? translations[0][0] : draft.defaultLanguage;
  return { ...draft, translations, defaultLanguage };
}

// Rules as the list shows them: by priority, then id.
export function byPriority<T extends { priority: number; id: number }>(rules: T[]): T[] {
  return [...rules].sort((a, b) => a.priority - b.priority || a.id - b.id);
}
