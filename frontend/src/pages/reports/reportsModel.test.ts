import { describe, expect, it } from "vitest";
import { reportFileName, rowWindow } from "./reportsModel";

describe("the drawn rows of a long table", () => {
  it.each([
    ["the top", 0, 440, 100000, { start: 0, end: 15 }],
    ["the middle", 44 * 50000, 440, 100000, { start: 49995, end: 50015 }],
    ["part of a row scrolled", 44 * 10 + 20, 440, 100000, { start: 5, end: 26 }],
    ["the end", 44 * 99990, 440, 100000, { start: 99985, end: 100000 }],
    ["past the end (a shorter report)", 44 * 99990, 440, 30, { start: 25, end: 30 }],
    ["an empty table", 0, 440, 0, { start: 0, end: 0 }],
    ["fewer rows than fit", 0, 440, 3, { start: 0, end: 3 }],
    ["a negative (elastic) scroll", -80, 440, 100, { start: 0, end: 15 }],
  ])("at %s", (_name, scrollTop, height, count, expected) => {
    expect(rowWindow(scrollTop, height, 44, count, 5)).toEqual(expected);
  });
});

describe("the suggested export name", () => {
  it.each([
    ["Spring sale!", "Spring-sale-report.xlsx"],
    ["Été 2026 / Offre", "t-2026-Offre-report.xlsx"],
    ["春季活动", "campaign-report.xlsx"],
    ["--launch_v2--", "-launch_v2--report.xlsx"],
    ["", "campaign-report.xlsx"],
    [undefined, "campaign-report.xlsx"],
  ])("%s gives %s", (name, expected) => {
    expect(reportFileName(name)).toBe(expected);
  });
});
