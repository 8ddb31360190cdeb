// The IMAP set-up form: the values it starts from for a sending account, from that account's existing receive
// settings or else guessed from its SMTP settings.
import type { ImapAccount, SaveImapAccountInput, SmtpAccount } from "../../platform/types";

export type ImapForm = SaveImapAccountInput;

const googleImapHost = "imap.gmail.com";

export function proposedImapHost(account: SmtpAccount): string {
  if (account.provider === "google") return googleImapHost;
  return account.host.replace(/^smtp\./i, "imap.");
}

// The account asked for; else the first without receive settings; else the first; else none (0).
export function initialAccountId(asked: number | null, accounts: SmtpAccount[], receive: ImapAccount[]): number {
  if (asked !== null && accounts.some((a) => a.id === asked)) return asked;
  const without = accounts.find((a) => !receive.some((r) => r.smtpAccountId === a.id));
  return (without ?? accounts[0])?.id ?? 0;
}

export function imapFormFor(accountId: number, accounts: SmtpAccount[], receive: ImapAccount[]): ImapForm {
  const existing = receive.find((r) => r.smtpAccountId === accountId);
  const account = accounts.find((a) => a.id === accountId);
  return {
    smtpAccountId: accountId,
    host: existing?.host ?? (account ? proposedImapHost(account) : ""),
    port: existing?.port ?? 993,
    security: existing?.security ?? "tls",
    username: existing?.username ?? account?.username ?? "",
    password: "",
    mailbox: existing?.mailbox ?? "INBOX",
    useSmtpPassword: existing?.useSmtpPassword ?? true,
    enabled: true,
  };
}

export function imapStatus(account: ImapAccount): "failed" | "connected" | "disabled" {
  if (account.lastError) return "failed";
  return account.enabled ? "connected" : "disabled";
}
