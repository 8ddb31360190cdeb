// The rule tester: a draft checked against a sample message inside the page. It compares lower-cased text with
// punctuation kept, considers every enabled rule, and takes the body as typed, unlike the engine's matching.
import type { AutoReplyRule, AutoReplyRuleCondition } from "../../platform/types";
import { normalizeLanguageTag } from "../../platform/utilities";
import { priorityOf, type RuleDraft, type Translation } from "./ruleModel";

export interface TesterSample {
  sender: string;
  subject: string;
  body: string;
  language: string;
}

// The parts of a rule that matching reads, for saved rules and the draft alike.
interface Matchable {
  matchMode: string;
  conditions: AutoReplyRuleCondition[];
  defaultLanguage: string;
}

export function normalizeForTest(text: string): string {
  return text.toLocaleLowerCase().trim().split(/\s+/).join(" ");
}

// The part of the sender after its first "@", up to a second one.
function domainOf(sender: string): string {
  const at = sender.indexOf("@");
  return at < 0 ? "" : sender.slice(at + 1).split("@")[0];
}

function sampleText(field: string, sample: TesterSample, rule: Matchable): string {
  if (field === "sender") return sample.sender;
  if (field === "domain") return domainOf(sample.sender);
  if (field === "subject") return sample.subject;
  if (field === "body") return sample.body;
  return sample.language === "" ? rule.defaultLanguage : sample.language;
}

export function conditionHolds(condition: AutoReplyRuleCondition, sample: TesterSample, rule: Matchable): boolean {
  const s = normalizeForTest(sampleText(condition.field, sample, rule));
  const v = normalizeForTest(condition.value);
  if (condition.operator === "equals") return s === v;
  if (condition.operator === "starts_with") return s.startsWith(v);
  if (condition.operator === "ends_with") return s.endsWith(v);
  return s.includes(v);
}

export function ruleMatches(rule: Matchable, sample: TesterSample): boolean {
  const held = rule.conditions.map((c) => conditionHolds(c, sample, rule));
  return rule.matchMode === "any" ? held.some(Boolean) : held.every(Boolean);
}

export interface Winner {
  name: string;
  priority: number;
  isDraft: boolean;
}

// The first enabled rule by priority, then id, that matches; the draft stands in for its saved self, and an
// unsaved draft comes after every rule of its priority.
export function winningRule(rules: AutoReplyRule[], draft: RuleDraft, sample: TesterSample): Winner | null {
  const candidates = rules
    .filter((rule) => rule.enabled && rule.id !== draft.id)
    .map((rule) => ({
      rule: rule as Matchable,
      name: rule.name,
      priority: rule.priority,
      id: rule.id,
      isDraft: false,
    }));
  if (draft.enabled)
    candidates.push({
      rule: draft,
      name: draft.name,
      priority: priorityOf(draft),
      id: draft.id ?? Number.POSITIVE_INFINITY,
      isDraft: true,
    });
  candidates.sort((a, b) => a.priority - b.priority || a.id - b.id);
  const first = candidates.find((candidate) => ruleMatches(candidate.rule, sample));
  return first ? { name: first.name, priority: first.priority, isDraft: first.isDraft } : null;
}

// The reply of the sample's language, of its first part, or of the default; failing those the first written one.
export function chosenTranslation(draft: RuleDraft, sample: TesterSample): [string, Translation] | null {
  const wanted = normalizeLanguageTag(sample.language === "" ? draft.defaultLanguage : sample.language);
  const candidates = [wanted, wanted.split("-")[0], normalizeLanguageTag(draft.defaultLanguage)].filter(
    (c) => c !== "",
  );
  const written = draft.translations.filter(([, t]) => t.body.trim() !== "");
  for (const candidate of candidates) {
    const found = written.find(([code]) => code.toLowerCase() === candidate.toLowerCase());
    if (found) return found;
  }
  return written[0] ?? null;
}

export function replySubject(translation: Translation | null, sample: TesterSample): string {
  const own = translation?.subject.trim() ?? "";
  if (own !== "") return own;
  const subject = sample.subject.trim();
  return subject.toLowerCase().startsWith("re:") ? subject : `Re: ${subject}`;
}

export function contactNote(draft: RuleDraft, sample: TesterSample): string {
  return draft.noteTemplate.replaceAll("{{subject}}", sample.subject).replaceAll("{{email}}", sample.sender);
}

export interface TesterResult {
  matches: boolean;
  conditions: boolean[];
  winner: Winner | null;
  language: string;
  subject: string;
  message: string;
  note: string;
}

export function testRule(rules: AutoReplyRule[], draft: RuleDraft, sample: TesterSample): TesterResult {
  const translation = chosenTranslation(draft, sample);
  return {
    matches: ruleMatches(draft, sample),
    conditions: draft.conditions.map((c) => conditionHolds(c, sample, draft)),
    winner: winningRule(rules, draft, sample),
    language: translation?.[0] ?? "",
    subject: replySubject(translation?.[1] ?? null, sample),
    message: translation?.[1].body ?? "",
    note: contactNote(draft, sample),
  };
}
