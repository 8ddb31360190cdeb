import { describe, expect, it } from "vitest";
import type { ImapAccount, SmtpAccount } from "../../platform/types";
import { imapFormFor, imapStatus, initialAccountId, proposedImapHost } from "./imapForm";

function sending(id: number, host: string, provider = "custom"): SmtpAccount {
  return {
    id,
    name: `Account ${id}`,
    provider,
    host,
    port: 587,
    security: "starttls",
    username: `user${id}`,
    fromEmail: `a${id}@example.com`,
    replyToEmail: "",
    fromName: "",
    defaultLimit: 500,
    sentToday: 0,
    campaignSentToday: 0,
    testSentToday: 0,
    vantrellSentToday: 0,
    isActive: true,
    isVerified: true,
    verificationRecipient: "",
    lastTestedAt: null,
    createdAt: "2026-01-01 00:00:00",
  };
}

const receive: ImapAccount = {
  smtpAccountId: 1,
  accountName: "Account 1",
  email: "a1@example.com",
  host: "mail.example.com",
  port: 143,
  security: "starttls",
  username: "inbox-user",
  mailbox: "Archive",
  useSmtpPassword: false,
  enabled: true,
  lastSyncedAt: null,
  lastError: null,
  unreadCount: 0,
  totalCount: 0,
};

describe("the IMAP set-up form", () => {
  it("proposes a host from the sending account", () => {
    const cases: [string, string, string][] = [
      ["smtp.example.com", "custom", "imap.example.com"],
      ["SMTP.Example.com", "custom", "imap.Example.com"],
      ["mail.example.com", "custom", "mail.example.com"],
      ["my-smtp.example.com", "custom", "my-smtp.example.com"],
      ["smtp.gmail.com", "google", "imap.gmail.com"],
    ];
    for (const [host, provider, proposed] of cases) expect(proposedImapHost(sending(1, host, provider))).toBe(proposed);
  });

  it("starts from the account asked for, else the first without settings, else the first", () => {
    const accounts = [sending(1, "smtp.a.test"), sending(2, "smtp.b.test")];
    expect(initialAccountId(2, accounts, [receive])).toBe(2);
    expect(initialAccountId(null, accounts, [receive])).toBe(2);
    expect(initialAccountId(null, accounts, [receive, { ...receive, smtpAccountId: 2 }])).toBe(1);
    expect(initialAccountId(null, [], [])).toBe(0);
  });

  it("fills from existing settings, else from the sending account", () => {
    const accounts = [sending(1, "smtp.a.test"), sending(2, "smtp.b.test")];
    expect(imapFormFor(1, accounts, [receive])).toEqual({
      smtpAccountId: 1,
      host: "mail.example.com",
      port: 143,
      security: "starttls",
      username: "inbox-user",
      password: "",
      mailbox: "Archive",
      useSmtpPassword: false,
      enabled: true,
    });
    expect(imapFormFor(2, accounts, [receive])).toMatchObject({
      host: "imap.b.test",
      port: 993,
      security: "tls",
      username: "user2",
      mailbox: "INBOX",
      useSmtpPassword: true,
    });
  });

  it("names the status from the last error first", () => {
    expect(imapStatus({ ...receive, lastError: "timed out" })).toBe("failed");
    expect(imapStatus({ ...receive, lastError: "" })).toBe("connected");
    expect(imapStatus({ ...receive, enabled: false })).toBe("disabled");
  });
});
