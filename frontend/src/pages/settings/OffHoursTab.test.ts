import { describe, expect, it } from "vitest";
import { languageToAdd } from "../../components/LanguageCards";
import { languageName } from "../../platform/utilities";
import { hasValidSchedule, timeValue, toggleBusinessDay } from "./OffHoursTab";

describe("off-hours rules of the tab", () => {
  it("toggles days in ascending order and keeps the last one", () => {
    const cases: [number[], number, number[]][] = [
      [[1, 2, 3], 2, [1, 3]],
      [[3, 5], 1, [1, 3, 5]],
      [[7], 7, [7]],
      [[2, 7], 4, [2, 4, 7]],
    ];
    for (const [days, day, expected] of cases) expect(toggleBusinessDay(days, day)).toEqual(expected);
  });

  it("reads stored times for the picker and judges the range as times", () => {
    expect(["09:00", " 9:05 ", "23:59", "24:00", "9:5", "09:00:00", ""].map(timeValue)).toEqual([
      "09:00",
      "09:05",
      "23:59",
      "",
      "",
      "",
      "",
    ]);
    expect(hasValidSchedule([1], "9:00", "09:00")).toBe(false);
    expect(hasValidSchedule([], "09:00", "17:00")).toBe(false);
    expect(hasValidSchedule([1], "", "17:00")).toBe(false);
    expect(hasValidSchedule([1], "22:00", "06:00")).toBe(true);
  });

  it("adds a language only under a new normalised code", () => {
    const configured = ["en", "zh-Hant"];
    expect(languageToAdd(" pt_br ", configured)).toEqual({ code: "pt-BR", problem: "" });
    expect(languageToAdd("ZH-HANT", configured)).toEqual({ code: "zh-Hant", problem: "configured" });
    expect(languageToAdd("EN", configured).problem).toBe("configured");
    for (const bad of ["e", "en-", "en--us", "12", "fr-" + "a".repeat(33)])
      expect(languageToAdd(bad, configured).problem).toBe("invalid");
  });

  it("names languages in the interface language, else the code", () => {
    expect(languageName("fr", "en")).toBe("French");
    expect(languageName("fr", "zh-CN")).toBe("法语");
    expect(languageName("qqq", "ms-MY")).toBe("qqq");
  });
});
