import { describe, expect, it } from "vitest";
import type { EmailList, Suppression } from "../../platform/types";
import { suppressedAddresses } from "../../platform/suppressed";
import { translateText } from "../../platform/i18n";
import { importNotice, listCell, stampDate, visibleSuppressions } from "./suppressionsModel";

const row = (id: number, email: string, listId: number | null, reason = ""): Suppression => ({
  id,
  email,
  scope: listId === null ? "global" : "list",
  listId,
  reason,
  createdAt: "2026-03-04 05:06:07",
});

const rows = [
  row(3, "ann@example.com", null, "Bounced twice"),
  row(2, "ann@example.com", 7),
  row(1, "bob@example.org", 9, "Asked by phone"),
];

describe("the filters of the table", () => {
  it.each([
    [{ email: "", reason: "", list: "" }, [3, 2, 1]],
    [{ email: "ANN@", reason: "", list: "" }, [3, 2]],
    [{ email: "", reason: "PHONE", list: "" }, [1]],
    [{ email: "", reason: "", list: "global" }, [3]],
    [{ email: "", reason: "", list: "7" }, [2]],
    [{ email: "ann", reason: "", list: "9" }, []],
    [{ email: "", reason: "x", list: "7" }, []],
  ])("%j keeps %j in the order received", (filters, ids) =>
    expect(visibleSuppressions(rows, filters).map((s) => s.id)).toEqual(ids),
  );
});

it("names a row's list, a missing one as deleted, and none as global", () => {
  const lists = [{ id: 7, name: "Launch" }] as EmailList[];
  expect(rows.map((s) => listCell(s, lists))).toEqual([
    { name: "Global", userNamed: false },
    { name: "Launch", userNamed: true },
    { name: "Deleted list", userNamed: false },
  ]);
});

describe("a stored time", () => {
  it.each([
    ["2026-03-04 23:30:00", "2026-03-04T23:30:00.000Z"],
    ["2026-03-04T23:30:00", "2026-03-04T23:30:00.000Z"],
    ["2026-03-04T23:30:00.123+00:00", "2026-03-04T23:30:00.123Z"],
    ["2026-03-05T01:30:00+02:00", "2026-03-04T23:30:00.000Z"],
  ])("%j is %j", (stamp, iso) => expect(stampDate(stamp)?.toISOString()).toBe(iso));
  it("that is no time reads as none", () => expect(stampDate("soon")).toBeNull());
});

it("a contact counts as suppressed by any suppression of its address, whatever its case", () => {
  const suppressed = suppressedAddresses([row(1, "Ann@Example.com", 7)]);
  expect(suppressed.has("ann@example.com")).toBe(true);
  expect(suppressed.has("bob@example.org")).toBe(false);
});

describe("the import notice", () => {
  it("says how many entries were stored globally because their list is missing here, in every language", () => {
    expect(importNotice({ suppressions: [], savedAsGlobal: 0 })).toBe("Suppression contacts imported.");
    const widened = importNotice({ suppressions: [], savedAsGlobal: 2 });
    expect(widened).toBe(
      "Suppression contacts imported. 2 row(s) named a contact list that does not exist here and were saved as global suppressions.",
    );
    expect(translateText(widened, "ms-MY")).toContain("2 baris");
    expect(translateText(widened, "zh-CN")).toContain("2 行");
  });
});
