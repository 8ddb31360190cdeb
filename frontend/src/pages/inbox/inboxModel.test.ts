import { describe, expect, it } from "vitest";
import { downloadExtension, downloadName, formatSize, initials, keptSelection, rowTime } from "./inboxModel";

describe("display rules", () => {
  it.each([
    ["  ada   king lovelace ", "x@y.test", "AK"],
    ["", "grace.hopper@example.test", "G"],
    ["", "  @example.test", "?"],
    ["élodie", "", "É"],
  ])("initials of %j and %j are %s", (name, email, expected) => {
    expect(initials(name, email)).toBe(expected);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1535, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [26214400, "25.0 MB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("shows the time for today's messages and the day for older ones", () => {
    const now = new Date(2026, 4, 6, 15, 0);
    expect(rowTime(new Date(2026, 4, 6, 9, 5).toISOString(), "en", now)).toMatch(/09:05/);
    expect(rowTime(new Date(2026, 2, 1, 9, 5).toISOString(), "en", now)).toBe("Mar 1");
  });

  it.each([
    ["reports/2026\\\\q1.PDF ", "q1.PDF", "pdf"],
    ["  ", "attachment", ""],
    ["archive.tar.gz", "archive.tar.gz", "gz"],
    ["no-extension", "no-extension", ""],
    ["odd.name.with-dash", "odd.name.with-dash", ""],
    ["long.abcdefghijklm", "long.abcdefghijklm", ""],
  ])("%j is saved as %j with the filter %j", (filename, name, extension) => {
    expect(downloadName(filename)).toBe(name);
    expect(downloadExtension(downloadName(filename))).toBe(extension);
  });

  it("keeps the selection while the message is listed, else takes the first", () => {
    const list = [{ id: 4 }, { id: 9 }] as never[];
    expect(keptSelection(list, 9)).toBe(9);
    expect(keptSelection(list, 5)).toBe(4);
    expect(keptSelection([], 5)).toBeNull();
  });
});
