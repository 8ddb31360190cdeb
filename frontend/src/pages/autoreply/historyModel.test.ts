import { describe, expect, it } from "vitest";
import { dictionaries } from "../../platform/i18n";
import { historyDetailText } from "./historyModel";

const ms = dictionaries["ms-MY"];

describe("a history detail in the display language", () => {
  it.each([
    [
      "one text of the engine",
      "Automated, security, or marketing subject",
      ms["Automated, security, or marketing subject"],
    ],
    [
      "a sent reply with two warnings, each translated with its cause",
      "Rule-based reply sent. Local record warning: Unsubscribe request Contact sync warning: No rule matched",
      ms["Rule-based reply sent. {{detail}}"].replace(
        "{{detail}}",
        `${ms["Local record warning: {{detail}}"].replace("{{detail}}", ms["Unsubscribe request"])} ${ms[
          "Contact sync warning: {{detail}}"
        ].replace("{{detail}}", ms["No rule matched"])}`,
      ),
    ],
    [
      "a failure that used up its retries",
      "The auto reply stopped unexpectedly. Retry limit reached after 3 attempts.",
      `${ms["The auto reply stopped unexpectedly."]} ${ms["Retry limit reached after {{count}} attempts."].replace("{{count}}", "3")}`,
    ],
    ["a reason the AI wrote, as written", "Der Kunde fragt nach Preisen", "Der Kunde fragt nach Preisen"],
  ])("%s", (_name, stored, shown) => {
    expect(historyDetailText(stored, "ms-MY")).toBe(shown);
    // English shows the stored text as it is.
    expect(historyDetailText(stored, "en")).toBe(stored);
  });
});
