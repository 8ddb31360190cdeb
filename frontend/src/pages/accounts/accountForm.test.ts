import { describe, expect, it } from "vitest";
import type { SmtpAccount } from "../../platform/types";
import {
  accountFormFor,
  codeDigits,
  connectionChanged,
  newAccountForm,
  selectedInList,
  usageSegments,
  withProvider,
  withSecurity,
} from "./accountForm";

const saved: SmtpAccount = {
  id: 7,
  name: "Sales",
  provider: "custom",
  host: "smtp.example.com",
  port: 587,
  security: "starttls",
  username: "sales",
  fromEmail: "sales@example.com",
  replyToEmail: "",
  fromName: "Sales",
  defaultLimit: 100,
  sentToday: 0,
  campaignSentToday: 0,
  testSentToday: 0,
  vantrellSentToday: 0,
  isActive: true,
  isVerified: true,
  verificationRecipient: "Owner@Example.com",
  lastTestedAt: null,
  createdAt: "2026-01-01 00:00:00",
};

describe("the account dialog's rules", () => {
  it("asks for a new code exactly when a connection setting or the password changes", () => {
    const form = accountFormFor(saved);
    const cases: [string, Partial<typeof form>, boolean][] = [
      ["nothing", {}, false],
      [
        "sender identity only",
        { name: "New", fromEmail: "x@example.com", replyToEmail: "r@example.com", fromName: "X" },
        false,
      ],
      ["blanks around host and username", { host: " smtp.example.com ", username: "sales " }, false],
      ["recipient in another case", { verificationRecipient: " owner@example.COM" }, false],
      ["a typed password", { password: "same" }, true],
      ["host", { host: "mail.example.com" }, true],
      ["port", { port: 2525 }, true],
      ["security", { security: "ssl" }, true],
      ["provider", { provider: "google" }, true],
      ["username", { username: "other" }, true],
      ["recipient", { verificationRecipient: "else@example.com" }, true],
      ["daily limit", { defaultLimit: 101 }, true],
    ];
    for (const [name, patch, changed] of cases)
      expect(connectionChanged({ ...form, ...patch }, saved), name).toBe(changed);
    expect(connectionChanged(newAccountForm(500), null)).toBe(true);
  });

  it("starts a new account as Google with the settings' limit and applies the provider and security shortcuts", () => {
    const fresh = newAccountForm(750);
    expect(fresh).toMatchObject({ id: null, provider: "google", port: 587, security: "starttls", defaultLimit: 750 });
    const custom = withProvider({ ...fresh, host: "h", port: 25 }, "custom");
    expect(custom).toMatchObject({ provider: "custom", host: "h", port: 25 });
    expect(withProvider(custom, "google")).toMatchObject({ host: fresh.host, port: 587, security: "starttls" });
    expect(withSecurity({ ...fresh, port: 587 }, "ssl").port).toBe(465);
    expect(withSecurity({ ...fresh, port: 2525 }, "ssl").port).toBe(2525);
    expect(withSecurity({ ...fresh, port: 587 }, "tls").port).toBe(587);
  });

  it("keeps only the digits of a typed code, at most six", () => {
    expect(codeDigits(" 12 3a4-5678")).toBe("123456");
    expect(codeDigits("abc")).toBe("");
  });

  it("never fills the usage bar past 100 percent, campaign first", () => {
    const over = usageSegments({
      ...saved,
      defaultLimit: 10,
      campaignSentToday: 6,
      testSentToday: 6,
      vantrellSentToday: 6,
    });
    expect(over).toEqual({ campaign: 60, test: 40, vantrell: 0 });
    expect(usageSegments({ ...saved, defaultLimit: 4, campaignSentToday: 9 })).toEqual({
      campaign: 100,
      test: 0,
      vantrell: 0,
    });
    expect(usageSegments({ ...saved, defaultLimit: 200, testSentToday: 10, vantrellSentToday: 20 })).toEqual({
      campaign: 0,
      test: 5,
      vantrell: 10,
    });
  });

  it("counts as selected only the accounts still in the list", () => {
    const list = [
      { ...saved, id: 3 },
      { ...saved, id: 1 },
    ];
    expect(selectedInList(new Set([1, 2, 3]), list)).toEqual([3, 1]);
  });
});
