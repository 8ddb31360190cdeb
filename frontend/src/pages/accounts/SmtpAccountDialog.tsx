// Adding, editing and re-verifying one sending account. A change of connection settings saves through a code
// mailed by the account itself; a change of the name or sender identity alone saves directly.
import { useState } from "react";
import { useAction } from "../../components/useAction";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { lookupKey } from "../../platform/i18n";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import type { SmtpAccount } from "../../platform/types";
import { errorText } from "../../platform/utilities";
import {
  accountFormFor,
  codeDigits,
  connectionChanged,
  newAccountForm,
  withProvider,
  withSecurity,
  type AccountForm,
} from "./accountForm";
import { Icon } from "../../components/Icon";
import { Field } from "../../platform/Field";

type Banner = { kind: "sending" | "success" | "error"; message: string } | null;

const bannerTitles = { sending: "Sending verification email", success: "Send successful", error: "Send failed" };
const bannerMarks = { success: <Icon name="check" />, error: "!" };

function StatusBanner(props: { banner: Banner }) {
  if (!props.banner) return null;
  const { kind, message } = props.banner;
  return (
    <div className={`verification-banner verification-banner--${kind}`} role="status">
      {kind === "sending" ? (
        <span className="spinner" aria-hidden="true" />
      ) : (
        <span className="verification-banner-mark" aria-hidden="true">
          {bannerMarks[kind]}
        </span>
      )}
      <div>
        <strong>{bannerTitles[kind]}</strong>
        <p>{message}</p>
      </div>
    </div>
  );
}

function TextField(props: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: string;
  placeholder?: string;
  note?: string;
  autoComplete?: string;
}) {
  return (
    <Field label={props.label} note={props.note}>
      {(control) => (
        <input
          {...control}
          type={props.type ?? "text"}
          value={props.value}
          placeholder={props.placeholder}
          autoComplete={props.autoComplete ?? "off"}
          onChange={(event) => props.onChange(event.target.value)}
        />
      )}
    </Field>
  );
}

function NumberInput(props: { label: string; value: number; onChange: (value: number) => void }) {
  return (
    <Field label={props.label}>
      {(control) => (
        <input
          {...control}
          type="number"
          value={Number.isFinite(props.value) ? String(props.value) : ""}
          onChange={(event) => {
            const value = event.target.valueAsNumber;
            props.onChange(Number.isFinite(value) ? value : 0);
          }}
        />
      )}
    </Field>
  );
}

export function SmtpAccountDialog(props: { account: SmtpAccount | null; onClose: () => void }) {
  const shell = useShell();
  const editing = props.account;
  const [form, setForm] = useState<AccountForm>(() =>
    editing ? accountFormFor(editing) : newAccountForm(shell.data.settings.defaultSmtpLimit),
  );
  const [sentTo, setSentTo] = useState<{ accountId: number; recipient: string } | null>(null);
  const [code, setCode] = useState("");
  const { busy, run } = useAction();
  const [banner, setBanner] = useState<Banner>(null);
  const set = (patch: Partial<AccountForm>) => setForm((current) => ({ ...current, ...patch }));

  const needsCode = connectionChanged(form, editing);
  const ready = form.name.trim() !== "" && form.fromEmail.trim() !== "";

  // A failure is told once, in the dialog's banner beside the fields to correct.
  const showFailure = (error: unknown) => setBanner({ kind: "error", message: errorText(error) });

  async function sendCode() {
    await run(
      async () => {
        setBanner({
          kind: "sending",
          message: "Validating the addresses, connecting to the SMTP server, and sending the verification code…",
        });
        const started = await commands.beginSmtpVerification(form);
        setForm((current) => ({ ...current, id: started.accountId }));
        setSentTo({ accountId: started.accountId, recipient: form.verificationRecipient });
        setCode("");
        setBanner({
          kind: "success",
          message: `SMTP accepted the verification email for ${started.recipient} (${started.smtpResponse}). Check Inbox and Spam.`,
        });
      },
      { onError: showFailure, errorNotice: false },
    );
  }

  async function saveDirectly() {
    if (!editing) return;
    await run(async () => {
      await commands.updateSmtpAccountMetadata({
        accountId: editing.id,
        name: form.name,
        fromEmail: form.fromEmail,
        replyToEmail: form.replyToEmail,
        fromName: form.fromName,
      });
      props.onClose();
      await shell.reloadSharedData();
      return "SMTP account updated.";
    });
  }

  async function confirmCode() {
    if (!sentTo) return;
    await run(
      async () => {
        setBanner({ kind: "sending", message: "Checking the verification code…" });
        await commands.confirmSmtpVerification(sentTo.accountId, code);
        setBanner({ kind: "success", message: "SMTP account verified successfully." });
        props.onClose();
        await shell.reloadSharedData();
        return "SMTP account verified and ready.";
      },
      { onError: showFailure, errorNotice: false },
    );
  }

  return (
    <Modal
      wide
      title={editing ? "Edit SMTP account" : "Add and verify SMTP"}
      description={
        editing
          ? "Account name and sender identity can be saved directly. SMTP connection changes require verification."
          : "Credentials are tested before the account becomes available to campaigns."
      }
      onClose={props.onClose}
    >
      <StatusBanner banner={banner} />
      {sentTo ? (
        <div className="code-step">
          <h3>Enter the verification code</h3>
          <p>{`A six-digit code was sent through this SMTP server to ${sentTo.recipient}.`}</p>
          <Field label="Verification code">
            {(control) => (
              <input
                {...control}
                className="code-input"
                inputMode="numeric"
                autoComplete="one-time-code"
                placeholder="000000"
                value={code}
                onChange={(event) => setCode(codeDigits(event.target.value))}
              />
            )}
          </Field>
          <div className="modal-actions">
            <button type="button" className="text-button" disabled={busy} onClick={sendCode}>
              Send a new code
            </button>
            <button type="button" className="button primary" disabled={busy || code.length !== 6} onClick={confirmCode}>
              {busy ? "Checking code…" : "Verify and add account"}
            </button>
          </div>
        </div>
      ) : (
        <form
          className="account-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (needsCode) void sendCode();
            else void saveDirectly();
          }}
        >
          <div className="form-grid">
            <TextField label="Account name" value={form.name} onChange={(name) => set({ name })} />
            <SelectField
              label="Provider"
              value={form.provider}
              options={[
                { value: "google", label: "Google / Gmail" },
                { value: "custom", label: "Custom SMTP" },
              ]}
              onChange={(provider) => setForm(withProvider(form, provider))}
            />
            <TextField label="SMTP host" value={form.host} onChange={(host) => set({ host })} />
            <NumberInput label="Port" value={form.port} onChange={(port) => set({ port })} />
            <SelectField
              label="Security"
              value={form.security}
              options={[
                { value: "starttls", label: "STARTTLS (usually port 587)" },
                { value: "ssl", label: "SSL/TLS (usually port 465)" },
                { value: "tls", label: "TLS (legacy saved value)" },
                { value: "none", label: "None (not recommended)" },
              ]}
              onChange={(security) => setForm(withSecurity(form, security))}
            />
            <NumberInput
              label="Daily limit"
              value={form.defaultLimit}
              onChange={(defaultLimit) => set({ defaultLimit })}
            />
            <TextField label="Username" value={form.username} onChange={(username) => set({ username })} />
            <div className="password-field">
              <TextField
                label="Password / Google App Password"
                type="password"
                autoComplete="new-password"
                value={form.password}
                placeholder={editing ? "Leave blank to keep saved password" : undefined}
                note={
                  editing ? "Leave blank to keep the password already stored in the operating-system vault." : undefined
                }
                onChange={(password) => set({ password })}
              />
              {form.provider === "google" && (
                <button
                  type="button"
                  className="icon-button help-link"
                  title="How to get Google SMTP password"
                  aria-label="How to get Google SMTP password"
                  onClick={() => shell.openExternalLink(lookupKey("external.googleSmtpPasswordUrl", shell.language))}
                >
                  ?
                </button>
              )}
            </div>
            <TextField label="From email" value={form.fromEmail} onChange={(fromEmail) => set({ fromEmail })} />
            <TextField label="From name" value={form.fromName} onChange={(fromName) => set({ fromName })} />
            <TextField
              label="Reply-To email (optional)"
              value={form.replyToEmail}
              note="Replies are sent to this address. Leave blank to use the From email."
              onChange={(replyToEmail) => set({ replyToEmail })}
            />
            <TextField
              label="Send verification code to"
              value={form.verificationRecipient}
              placeholder="An inbox you can access"
              onChange={(verificationRecipient) => set({ verificationRecipient })}
            />
          </div>
          {editing && !needsCode && (
            <p className="form-note">SMTP connection settings are unchanged. Re-verification is not required.</p>
          )}
          <div className="modal-actions">
            <button type="submit" className="button primary" disabled={busy || !ready}>
              {needsCode
                ? busy
                  ? "Connecting and sending…"
                  : "Test SMTP and send code"
                : busy
                  ? "Saving…"
                  : "Save account changes"}
            </button>
          </div>
        </form>
      )}
    </Modal>
  );
}
