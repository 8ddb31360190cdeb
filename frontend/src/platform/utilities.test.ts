import { describe, expect, it } from "vitest";
import {
  countryOptions,
  escapeHtml,
  languageOptions,
  matchNamedCode,
  normalizeLanguageTag,
  personalizationKeys,
  pickTextByLanguage,
  readTimestamp,
} from "./utilities";

describe("page utilities", () => {
  it.each([
    ["2026-03-01 08:15:00", "2026-03-01T08:15:00.000Z"],
    ["2026-03-01T08:15:00+08:00", "2026-03-01T00:15:00.000Z"],
    ["2026-03-01 08:15:00z", "2026-03-01T08:15:00.000Z"],
    ["2026-03-01T08:15:00", "2026-03-01T08:15:00.000Z"],
  ])("readTimestamp %s", (text, iso) => {
    expect(readTimestamp(text).toISOString()).toBe(iso);
  });

  it.each([
    ["ms_my", "ms-MY"],
    ["ZH-hant-tw", "zh-Hant-TW"],
    [" en ", "en"],
    ["e", ""],
    ["en-abcdefghi", ""],
    ["en--us", ""],
    ["1a", ""],
    ["de-1996", "de-1996"],
  ])("normalizeLanguageTag %s", (text, expected) => {
    expect(normalizeLanguageTag(text)).toBe(expected);
  });

  it("picks a text by language, region first, then the bare language, English, and the first non-blank", () => {
    const texts = { en: "E", ms: "M", "zh-CN": "Z" };
    expect(pickTextByLanguage(texts, "ms-MY", "en")).toBe("M");
    expect(pickTextByLanguage(texts, "zh-cn", "en")).toBe("Z");
    expect(pickTextByLanguage({ "zh-CN": "Z", en: " " }, "fr", "xx")).toBe("Z");
    expect(pickTextByLanguage({}, "fr", "en")).toBe("");
  });

  it("offers standard keys, live custom fields and keys met in contacts, without repeats", () => {
    const keys = personalizationKeys(
      [{ key: "plan" }, { key: "old", archived: true }],
      [{ customFields: { old: 1, email: "x" } }, { customFields: null }],
    );
    expect(keys.slice(0, 2)).toEqual(["first_name", "last_name"]);
    expect(keys.slice(-2)).toEqual(["plan", "old"]);
    expect(keys.filter((k) => k === "email")).toHaveLength(1);
  });

  it("escapes HTML and matches typed language and country names", () => {
    expect(escapeHtml('<a href="x">&</a>')).toBe('&lt;a href="x"&gt;&amp;&lt;/a&gt;');
    expect(escapeHtml('"', true)).toBe("&quot;");
    expect(languageOptions).toHaveLength(184);
    expect(countryOptions).toHaveLength(249);
    expect(matchNamedCode(languageOptions, " malay ")).toBe("ms");
    expect(matchNamedCode(countryOptions, "malaysia")).toBe("MY");
  });
});
