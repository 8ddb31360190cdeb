import { describe, expect, test } from "vitest";
import {
  audienceOptions,
  processedCount,
  progressPercent,
  repeatText,
  rotationText,
  rowActions,
  visibleCampaigns,
} from "./campaignsModel";
import { testCampaign } from "../../test/testCampaign";

describe("filters", () => {
  const campaigns = [
    testCampaign(1, { name: "July Update", listNames: ["News", "VIP"], listName: "News, VIP", status: "running" }),
    testCampaign(2, { name: "august news", listNames: [], listName: "Old list", status: "draft" }),
    testCampaign(3, { name: "Winter", listNames: ["Buyers"], listName: "Buyers", status: "draft" }),
    testCampaign(4, { name: "Empty", listNames: [], listName: "", status: "paused" }),
  ];
  const ids = (search: string, audience: string, status: string) =>
    visibleCampaigns(campaigns, { search, audience, status }).map((c) => c.id);

  test("audiences are every distinct name, by character code, a campaign without audiences giving its joined name", () => {
    expect(audienceOptions(campaigns)).toEqual(["Buyers", "News", "Old list", "VIP"]);
  });

  test.each([
    ["", "", "", [1, 2, 3, 4]],
    ["UPDATE", "", "", [1]],
    ["news", "", "", [2]],
    ["", "VIP", "", [1]],
    ["", "Old list", "", [2]],
    ["", "", "draft", [2, 3]],
    ["e", "Buyers", "draft", [3]],
    ["e", "News", "draft", []],
  ])("search %j, audience %j, status %j keeps %j", (search, audience, status, expected) => {
    expect(ids(search, audience, status)).toEqual(expected);
  });
});

describe("row contents", () => {
  test("progress counts the finished deliveries against all of them, an empty campaign at 0", () => {
    const empty = testCampaign(1);
    expect([processedCount(empty), progressPercent(empty)]).toEqual([0, 0]);
    const busy = testCampaign(2, { total: 3, successful: 1, failed: 0, suppressed: 1, pending: 1 });
    expect([processedCount(busy), progressPercent(busy)]).toEqual([2, 67]);
  });

  test("repeat interval in whole minutes, and the number of accounts that send", () => {
    expect(repeatText(testCampaign(1))).toBeNull();
    expect(repeatText(testCampaign(1, { repeatAfterSeconds: 5430 }))).toBe("Repeats after 91 min");
    const rotation = [
      { smtpAccountId: 1, enabled: true, campaignLimit: 5 },
      { smtpAccountId: 2, enabled: false, campaignLimit: 5 },
      { smtpAccountId: 3, enabled: true, campaignLimit: 5 },
    ];
    expect(rotationText(testCampaign(1, { smtpAccounts: rotation }))).toBe("2 account(s)");
  });

  test.each([
    ["draft", ["edit", "review", "reuse", "report", "delete"]],
    ["reviewed", ["edit", "review", "cancel", "reuse", "report", "delete"]],
    ["scheduled", ["cancel", "reuse", "report", "delete"]],
    ["running", ["pause", "cancel", "reuse", "report", "delete"]],
    ["paused", ["start", "cancel", "reuse", "report", "delete"]],
    ["completed", ["reuse", "report", "delete"]],
    ["cancelled", ["reuse", "report", "delete"]],
  ])("a %s campaign offers %j", (status, actions) => {
    expect(rowActions(status)).toEqual(actions);
  });
});
