import { describe, expect, it } from "vitest";
import type { ContactImportPreview } from "../../platform/types";
import {
  canCommit,
  commitInput,
  errorsFoundText,
  fileKind,
  fileSizeText,
  importNotice,
  initialChoices,
  noIssuesText,
  previewInput,
  primaryLabel,
  startingListId,
  tabLabel,
  withMapping,
} from "./importModel";

const preview = (severities: string[]): ContactImportPreview => ({
  totalRows: 4,
  readyRows: 4 - severities.length,
  duplicateRows: 0,
  issues: severities.map((severity, index) => ({ row: index + 2, field: "email", severity, message: "Bad" })),
  unknownFields: [],
});

describe("the starting list", () => {
  const lists = [{ id: 7 }, { id: 9 }];
  it.each([
    ["the active list", lists, 9, 9],
    ["the first list for All contacts", lists, null, 7],
    ["the first list when the active one is gone", lists, 3, 7],
    ["0 without lists", [], null, 0],
  ])("is %s", (_, given, active, expected) => expect(startingListId(given, active)).toBe(expected));
});

describe("what the dialog sends", () => {
  const choices = { ...initialChoices(7), duplicateAction: "skip" as const };
  it("previews without mappings and stops at errors", () => {
    expect(previewInput(choices, "a.csv", "email\n")).toEqual({
      listId: 7,
      filename: "a.csv",
      content: "email\n",
      consentSource: "Website signup form",
      duplicateAction: "skip",
      unknownFieldAction: "create",
      fieldMappings: {},
      continueOnErrors: false,
    });
  });
  it("commits with the mappings and goes on past errors", () => {
    const mappings = withMapping(withMapping({}, "Tier", "tier"), "Junk", "");
    const input = commitInput(choices, "a.csv", "email\n", mappings);
    expect(input.fieldMappings).toEqual({ Tier: "tier", Junk: "" });
    expect(input.continueOnErrors).toBe(true);
  });
});

describe("the file line", () => {
  it.each([
    ["people.txt", "UTF-8 tab-separated text"],
    ["PEOPLE.TXT", "UTF-8 tab-separated text"],
    ["people.csv", "Comma-separated CSV"],
    ["people", "Comma-separated CSV"],
  ])("describes %s as %s", (name, kind) => expect(fileKind(name)).toBe(kind));
  it.each([
    [0, "0.0 KB ·"],
    [1536, "1.5 KB ·"],
    [100, "0.1 KB ·"],
  ])("shows %i bytes as %s", (bytes, text) => expect(fileSizeText(bytes)).toBe(text));
});

describe("the issue texts and the primary button", () => {
  it("counts the tabs and names an empty one", () => {
    expect(tabLabel("error", 3)).toBe("Errors (3)");
    expect(tabLabel("warning", 0)).toBe("Warnings (0)");
    expect(noIssuesText("warning")).toBe("No warnings.");
  });
  it.each([
    [1, "1 import error found"],
    [3, "3 import errors found"],
  ])("says %i errors as %s", (count, text) => expect(errorsFoundText(count)).toBe(text));
  it.each([
    [false, preview(["error", "warning"]), "Continue import"],
    [false, preview(["warning"]), "Import contacts"],
    [false, null, "Import contacts"],
    [true, preview(["error"]), "Importing…"],
  ])("importing %s reads as expected", (importing, given, label) => expect(primaryLabel(importing, given)).toBe(label));
  const ready = { importing: false, checking: false, preview: preview([]), consentSource: "Form" };
  it.each([
    ["ready", ready, true],
    ["importing", { ...ready, importing: true }, false],
    ["checking", { ...ready, checking: true }, false],
    ["no preview yet", { ...ready, preview: null }, false],
    ["a blank consent source", { ...ready, consentSource: " \t" }, false],
  ])("commit allowed when %s: %s", (_, state, allowed) => expect(canCommit(state)).toBe(allowed));
});

it("reports the import result", () => {
  const result = { imported: 10, updated: 2, duplicates: 1, invalid: 1, skipped: 0, risky: 3, messages: ["x"] };
  expect(importNotice(result)).toBe("Imported 10; updated 2; skipped 0; incomplete or invalid 1.");
});
