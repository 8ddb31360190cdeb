import { describe, expect, it } from "vitest";
import { translateText } from "../platform/i18n";
import { analyticsAvailable, navigationGroups, railTarget, searchPages } from "./navigation";
import { startSettings } from "../platform/defaults";

describe("navigation", () => {
  it("lists Google Analytics first in Workspace only when enabled, configured and given a property", () => {
    const settings = startSettings();
    const cases: [Partial<typeof settings>, boolean][] = [
      [
        { googleAnalyticsEnabled: true, googleAnalyticsCredentialsConfigured: true, googleAnalyticsPropertyId: "123" },
        true,
      ],
      [
        { googleAnalyticsEnabled: true, googleAnalyticsCredentialsConfigured: true, googleAnalyticsPropertyId: " " },
        false,
      ],
      [
        { googleAnalyticsEnabled: true, googleAnalyticsCredentialsConfigured: false, googleAnalyticsPropertyId: "1" },
        false,
      ],
    ];
    for (const [change, expected] of cases) expect(analyticsAvailable({ ...settings, ...change })).toBe(expected);
    const workspace = navigationGroups(true).find((g) => g.label === "Workspace")!;
    expect(workspace.items.map((i) => i.label)).toEqual(["Google Analytics", "Settings", "Help"]);
    expect(railTarget(workspace)).toBe("Settings");
  });

  it("finds pages by their translated and their English labels, in navigation order", () => {
    const groups = navigationGroups(false);
    const malay = (s: string) => translateText(s, "ms-MY");
    expect(searchPages(groups, "  SETTINGS ", malay, "ms-MY").map((r) => r.item.label)).toEqual(["Settings"]);
    expect(searchPages(groups, "mail", (s) => s, "en").map((r) => r.item.label)).toEqual([
      "Inbox",
      "Accounts",
      "Auto Reply",
      "Email Template",
    ]);
    expect(searchPages(groups, "", (s) => s, "en")).toHaveLength(13);
  });
});
