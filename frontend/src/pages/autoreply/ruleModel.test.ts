import { describe, expect, it } from "vitest";
import type { AutoReplyRule } from "../../platform/types";
import { blankRule, saveInputOf, saveRefusal, withLanguage, withoutLanguage, type RuleDraft } from "./ruleModel";
import { testRule, type TesterSample } from "./ruleTester";

const complete = (patch: Partial<RuleDraft> = {}): RuleDraft => ({
  ...blankRule(),
  name: "Pricing",
  conditions: [{ field: "subject", operator: "contains", value: "price" }],
  translations: [["en", { subject: "", body: "Our prices are online." }]],
  ...patch,
});

describe("the rule editor's checks before a save", () => {
  it.each([
    ["a blank name", { name: "  " }, "Enter a rule name."],
    ["a fractional priority", { priority: "12.5" }, "Priority must be between 0 and 10000."],
    ["a priority above the range", { priority: "10001" }, "Priority must be between 0 and 10000."],
    ["a negative priority", { priority: "-1" }, "Priority must be between 0 and 10000."],
    [
      "a blank condition",
      { conditions: [{ field: "body", operator: "equals", value: " " }] },
      "Complete every rule condition.",
    ],
    ["no condition", { conditions: [] }, "Complete every rule condition."],
    ["no language", { translations: [], defaultLanguage: "en" }, "Add at least one reply language."],
    ["a default outside the languages", { defaultLanguage: "fr" }, "Select a configured default reply language."],
    [
      "a blank message",
      {
        translations: [
          ["en", { subject: "", body: "Hi" }],
          ["fr", { subject: "Objet", body: " " }],
        ] as RuleDraft["translations"],
      },
      "Enter a reply message for French or remove that language.",
    ],
  ])("refuses %s", (_, patch, sentence) => {
    expect(saveRefusal(complete(patch), "en")).toBe(sentence);
  });

  it("sends an empty priority box as 0 and the languages as an object in their order", () => {
    const draft = complete({
      priority: "",
      translations: [
        ["fr", { subject: "", body: "Oui" }],
        ["en", { subject: "", body: "Yes" }],
      ],
    });
    expect(saveRefusal(draft, "en")).toBe("");
    const input = saveInputOf(draft);
    expect(input.priority).toBe(0);
    expect(Object.keys(input.translations as object)).toEqual(["fr", "en"]);
  });
});

describe("reply languages", () => {
  it.each([
    ["PT_br", "pt-BR"],
    ["english", "english"],
    ["zh-hant-tw", "zh-Hant-TW"],
  ])("adds %s as %s", (typed, code) => {
    const added = withLanguage(blankRule(), typed);
    expect(added).toMatchObject({ code });
  });

  it.each([
    ["e", "Enter a valid language code, such as fr, ja, or pt-BR."],
    ["en_", "Enter a valid language code, such as fr, ja, or pt-BR."],
    ["toolonglanguage", "Enter a valid language code, such as fr, ja, or pt-BR."],
    ["EN", "That reply language is already configured."],
  ])("refuses %s", (typed, refusal) => {
    expect(withLanguage(blankRule(), typed)).toEqual({ refusal });
  });

  it("refuses a code already there in another letter case", () => {
    const added = withLanguage(blankRule(), "PT_br");
    if (!("draft" in added)) throw new Error("not added");
    expect(withLanguage(added.draft, "pt-br")).toEqual({ refusal: "That reply language is already configured." });
  });

  it("makes the first remaining language the default when the default is removed", () => {
    const draft = complete({
      translations: [
        ["de", { subject: "", body: "Hallo" }],
        ["en", { subject: "", body: "Hello" }],
        ["fr", { subject: "", body: "Salut" }],
      ],
      defaultLanguage: "en",
    });
    expect(withoutLanguage(draft, "en").defaultLanguage).toBe("de");
    expect(withoutLanguage(draft, "fr").defaultLanguage).toBe("en");
  });
});

const saved = (id: number, name: string, priority: number, value: string, enabled = true): AutoReplyRule => ({
  id,
  name,
  priority,
  matchMode: "all",
  conditions: [{ field: "subject", operator: "contains", value }],
  translations: { en: { subject: "", body: "x" } },
  defaultLanguage: "en",
  noteTemplate: "",
  attachmentResourceIds: [],
  enabled,
  resources: [],
  createdAt: "",
  updatedAt: "",
});

const sample = (patch: Partial<TesterSample> = {}): TesterSample => ({
  sender: "Ann@Example.com",
  subject: "Price list, please",
  body: "",
  language: "",
  ...patch,
});

describe("the rule tester", () => {
  const rules = [saved(1, "Anything", 5, "list"), saved(2, "Old", 1, "price", false), saved(3, "Pricing", 50, "zzz")];

  it("names a lower-numbered matching rule as the winner over the draft", () => {
    const draft = complete({ id: 3, priority: "50" });
    const result = testRule(rules, draft, sample());
    expect(result.matches).toBe(true);
    expect(result.winner).toEqual({ name: "Anything", priority: 5, isDraft: false });
  });

  it("lets the draft win with its edited priority, before an unsaved tie", () => {
    expect(testRule(rules, complete({ id: 3, priority: "1" }), sample()).winner?.isDraft).toBe(true);
    expect(testRule(rules, complete({ priority: "5" }), sample()).winner?.name).toBe("Anything");
  });

  it.each([
    ["sender", "equals", "ann@example.com", true],
    ["domain", "equals", "example.com", true],
    ["subject", "starts_with", "PRICE   LIST", true],
    ["subject", "contains", "price list please", false],
    ["body", "ends_with", "x", false],
    ["language", "equals", "en", true],
  ])("tests %s %s %s", (field, operator, value, holds) => {
    const draft = complete({ conditions: [{ field, operator, value }] });
    expect(testRule([], draft, sample()).conditions).toEqual([holds]);
  });

  it.each([
    ["fr", "en"],
    ["de-AT", "de"],
    ["DE", "de"],
    ["", "en"],
  ])("picks the reply for the sample language %s: %s", (language, chosen) => {
    const draft = complete({
      translations: [
        ["de", { subject: "", body: "Hallo" }],
        ["en", { subject: "", body: "Hello" }],
      ],
    });
    expect(testRule([], draft, sample({ language })).language).toBe(chosen);
  });

  it("builds the subject and the note from the sample", () => {
    const draft = complete({ noteTemplate: "Asked {{subject}} from {{email}}" });
    const result = testRule([], draft, sample({ subject: "  Prices " }));
    expect(result.subject).toBe("Re: Prices");
    expect(result.note).toBe("Asked   Prices  from Ann@Example.com");
    expect(testRule([], draft, sample({ subject: "RE: prices" })).subject).toBe("RE: prices");
  });
});
