// The SMTP account dialog's form and the rules the page applies to it: the starting values, when a change of
// settings needs a new verification, the provider and security shortcuts, and the usage bar's segments.
import type { BeginSmtpVerificationInput, SmtpAccount } from "../../platform/types";

export const googleSmtpHost = "smtp.gmail.com";

export type AccountForm = BeginSmtpVerificationInput;

export function newAccountForm(defaultLimit: number): AccountForm {
  return {
    id: null,
    name: "Google Workspace",
    provider: "google",
    host: googleSmtpHost,
    port: 587,
    security: "starttls",
    username: "",
    password: "",
    fromEmail: "",
    replyToEmail: "",
    fromName: "",
    verificationRecipient: "",
    defaultLimit,
  };
}

export function accountFormFor(account: SmtpAccount): AccountForm {
  return {
    id: account.id,
    name: account.name,
    provider: account.provider,
    host: account.host,
    port: account.port,
    security: account.security,
    username: account.username,
    password: "",
    fromEmail: account.fromEmail,
    replyToEmail: account.replyToEmail,
    fromName: account.fromName,
    verificationRecipient: account.verificationRecipient,
    defaultLimit: account.defaultLimit,
  };
}

// Whether saving must go through a new code: always for a new account, and for an edited one whenever anything
// but its name and sender identity changed, or a password was typed.
export function connectionChanged(form: AccountForm, saved: SmtpAccount | null): boolean {
  if (!saved) return true;
  return (
    form.provider !== saved.provider ||
    form.host.trim() !== saved.host.trim() ||
    form.port !== saved.port ||
    form.security !== saved.security ||
    form.username.trim() !== saved.username.trim() ||
    form.password !== "" ||
    form.verificationRecipient.trim().toLowerCase() !== saved.verificationRecipient.toLowerCase() ||
    form.defaultLimit !== saved.defaultLimit
  );
}

export function withProvider(form: AccountForm, provider: string): AccountForm {
  if (provider === "google") return { ...form, provider, host: googleSmtpHost, port: 587, security: "starttls" };
  return { ...form, provider };
}

export function withSecurity(form: AccountForm, security: string): AccountForm {
  return { ...form, security, port: security === "ssl" && form.port === 587 ? 465 : form.port };
}

// The typed code: digits only, at most six.
export function codeDigits(typed: string): string {
  return typed.replace(/[^0-9]/g, "").slice(0, 6);
}

// Widths in percent of the usage bar, campaign first; together never more than 100.
export function usageSegments(account: SmtpAccount): { campaign: number; test: number; vantrell: number } {
  const share = (count: number) => (account.defaultLimit > 0 ? (count / account.defaultLimit) * 100 : 0);
  const campaign = Math.min(100, share(account.campaignSentToday));
  const test = Math.min(100 - campaign, share(account.testSentToday));
  const vantrell = Math.min(100 - campaign - test, share(account.vantrellSentToday));
  return { campaign, test, vantrell };
}

// The selected ids that still name an account of the list, in the list's order.
export function selectedInList(selected: ReadonlySet<number>, accounts: SmtpAccount[]): number[] {
  return accounts.filter((account) => selected.has(account.id)).map((account) => account.id);
}
