import { describe, expect, it } from "vitest";
import type { SmtpAccount } from "../../platform/types";
import {
  defaultScheduleTime,
  previewDocument,
  previewFooter,
  repeatEntry,
  repeatInterval,
  repeatNotice,
  scheduleInstant,
  testAccounts,
} from "./campaignReview";
import { testCampaign } from "../../test/testCampaign";

const footers = { en: "Reply STOP to stop.", ms: "Balas STOP.", "zh-CN": "回复 STOP。" };
const settings = (patch: object = {}) => ({
  unsubscribeMonitoringEnabled: true,
  unsubscribeFooters: footers,
  language: "ms-MY",
  ...patch,
});

describe("campaign review rules", () => {
  it("offers the campaign's enabled accounts in the order of the accounts list", () => {
    const accounts = [{ id: 3 }, { id: 1 }, { id: 2 }] as SmtpAccount[];
    const campaign = testCampaign(1, {
      smtpAccounts: [
        { smtpAccountId: 1, enabled: true, campaignLimit: 5 },
        { smtpAccountId: 2, enabled: false, campaignLimit: 5 },
        { smtpAccountId: 3, enabled: true, campaignLimit: 5 },
      ],
    });
    expect(testAccounts(campaign, accounts).map((a) => a.id)).toEqual([3, 1]);
    expect(testAccounts(testCampaign(2), accounts)).toEqual([]);
  });

  it.each([
    [{ days: "1", hours: "2", minutes: "3" }, 1563, "restart 1 day(s), 2 hour(s), and 3 minute(s)"],
    [{ days: "0", hours: "0", minutes: "0" }, 0, "Automatic campaign repeating disabled."],
    [{ days: "-2", hours: "1", minutes: "" }, 60, "restart 0 day(s), 1 hour(s), and 0 minute(s)"],
    [{ days: "-1", hours: "-5", minutes: "abc" }, 0, "Automatic campaign repeating disabled."],
    [{ days: "0", hours: "0", minutes: "90" }, 90, "restart 0 day(s), 0 hour(s), and 90 minute(s)"],
  ])("repeat entry %o is %i minutes", (entry, minutes, notice) => {
    const interval = repeatInterval(entry);
    expect(interval.totalMinutes).toBe(minutes);
    expect(repeatNotice(interval)).toContain(notice);
  });

  it("splits a stored repeat interval into whole days, hours and minutes", () => {
    expect(repeatEntry(93780)).toEqual({ days: "1", hours: "2", minutes: "3" });
    expect(repeatEntry(3659)).toEqual({ days: "0", hours: "1", minutes: "0" });
    expect(repeatEntry(0)).toEqual({ days: "0", hours: "0", minutes: "0" });
  });

  it("schedules one hour after now in local time and sends the moment as UTC", () => {
    const now = new Date(2026, 11, 31, 23, 30, 45);
    expect(defaultScheduleTime(now)).toBe("2027-01-01T00:30");
    const local = "2026-07-01T08:05";
    expect(scheduleInstant(local)).toBe(new Date(2026, 6, 1, 8, 5).toISOString());
    expect(scheduleInstant(local)).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:00\.000Z$/);
    expect(scheduleInstant("")).toBeNull();
    expect(scheduleInstant("not a time")).toBeNull();
  });

  it("previews the footer only when both switches are on, in the settings language or its primary subtag", () => {
    const on = testCampaign(1, { unsubscribeEnabled: true });
    expect(previewFooter(settings(), on)).toBe("Balas STOP.");
    expect(previewFooter(settings({ language: "zh-CN" }), on)).toBe("回复 STOP。");
    expect(previewFooter(settings({ language: "fr" }), on)).toBe("Reply STOP to stop.");
    expect(previewFooter(settings({ language: "fr", unsubscribeFooters: { en: "  ", ms: " x " } }), on)).toBe("x");
    expect(previewFooter(settings({ unsubscribeFooters: {} }), on)).toBeNull();
    expect(previewFooter(settings({ unsubscribeMonitoringEnabled: false }), on)).toBeNull();
    expect(previewFooter(settings(), testCampaign(1, { unsubscribeEnabled: false }))).toBeNull();
  });

  it("draws HTML with its signature and an escaped footer, and plain text escaped with a --- line", () => {
    const html = previewDocument(
      testCampaign(1, { htmlBody: "<p>Hi {{first_name}}</p>", signatureHtml: "<i>Team</i>" }),
      "Reply <STOP> & go",
    );
    expect(html).toContain(
      '<body style="font-family:Arial,sans-serif;padding:24px;color:#20163d"><p>Hi {{first_name}}</p><i>Team</i>' +
        '<div style="margin-top:24px;padding-top:12px;border-top:1px solid #e5e0ea;color:#766b80;' +
        'font-family:Arial,sans-serif;font-size:11px;line-height:1.5">Reply &lt;STOP&gt; &amp; go</div></body>',
    );
    expect(html).not.toContain("data-quillstone-unsubscribe-footer");
    const plain = previewDocument(
      testCampaign(1, { messageFormat: "plain", textBody: "<b>Hi</b>  \n", signatureText: "-- Team" }),
      "Reply STOP",
    );
    expect(plain).toContain(
      '<body style="font-family:ui-monospace,monospace;padding:24px;color:#20163d;white-space:pre-wrap">' +
        "&lt;b&gt;Hi&lt;/b&gt;  \n-- Team\n\n---\nReply STOP</body>",
    );
    expect(previewDocument(testCampaign(1, { messageFormat: "plain", textBody: "Hi" }), null)).toMatch(/>Hi<\/body>/);
  });
});
