// Connecting the inbox of one sending account: the settings are tested by the program before they are saved,
// and the account is synchronised right after.
import { useId, useState } from "react";
import { useAction } from "../../components/useAction";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import type { ImapAccount } from "../../platform/types";
import { imapFormFor, initialAccountId, type ImapForm } from "./imapForm";
import { Field } from "../../platform/Field";

function MailboxHelp(props: { onClose: () => void }) {
  const examples = [
    ["INBOX", "Standard incoming mail folder"],
    ["[Gmail]/All Mail", "Gmail folder containing all messages"],
    ["Archive", "Example of a custom provider folder"],
  ];
  return (
    <Modal
      title="What is an IMAP mailbox?"
      description="Choose the email folder Quillstone should synchronize."
      onClose={props.onClose}
    >
      <p>
        The mailbox is the IMAP folder Quillstone reads from this account. For normal incoming email, keep the value as
        INBOX.
      </p>
      <div className="info-banner">
        <strong data-i18n-skip="">INBOX</strong>
        <p>Recommended for normal incoming email.</p>
      </div>
      <h3>Mailbox examples</h3>
      <ul className="mailbox-examples">
        {examples.map(([name, meaning]) => (
          <li key={name}>
            <code data-i18n-skip="">{name}</code> — <span>{meaning}</span>
          </li>
        ))}
      </ul>
      <p className="form-note">
        Folder names depend on the email provider and may be case-sensitive. If the name is incorrect, the connection
        test may fail.
      </p>
      <div className="modal-actions">
        <button type="button" className="button primary" onClick={props.onClose}>
          Got it
        </button>
      </div>
    </Modal>
  );
}

export function ImapAccountDialog(props: {
  accountId: number | null;
  receive: ImapAccount[];
  onSaved: () => Promise<void>;
  onClose: () => void;
}) {
  const shell = useShell();
  const accounts = shell.data.smtpAccounts;
  const [form, setForm] = useState<ImapForm>(() =>
    imapFormFor(initialAccountId(props.accountId, accounts, props.receive), accounts, props.receive),
  );
  const { busy, run } = useAction();
  const [help, setHelp] = useState(false);
  const passwordSwitch = useId();
  const set = (patch: Partial<ImapForm>) => setForm((current) => ({ ...current, ...patch }));
  const existing = props.receive.some((r) => r.smtpAccountId === form.smtpAccountId);
  const ready = form.host.trim() !== "" && form.username.trim() !== "";

  async function save() {
    await run(async () => {
      await commands.saveImapAccount({ ...form, enabled: true });
      await commands.syncImapAccounts(form.smtpAccountId);
      await props.onSaved();
      props.onClose();
      return "IMAP account connected and synchronized.";
    });
  }

  async function disconnect() {
    await run(async () => {
      await commands.deleteImapAccount(form.smtpAccountId);
      await props.onSaved();
      props.onClose();
      return "IMAP account disconnected.";
    });
  }

  return (
    <Modal
      wide
      title="IMAP account setup"
      description="Connect an inbox to an existing verified sending account."
      onClose={props.onClose}
    >
      {accounts.length === 0 ? (
        <div className="empty-state">
          <strong>No sending accounts available</strong>
          <p>Add and verify an SMTP account before connecting its inbox.</p>
        </div>
      ) : (
        <form
          className="account-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (!busy && ready) void save();
          }}
        >
          <div className="form-grid">
            <SelectField
              label="Sending account"
              value={String(form.smtpAccountId)}
              options={accounts.map((a) => ({ value: String(a.id), label: `${a.name} · ${a.fromEmail}` }))}
              onChange={(id) => setForm(imapFormFor(Number(id), accounts, props.receive))}
            />
            <Field label="IMAP host">
              {(control) => (
                <input
                  {...control}
                  value={form.host}
                  placeholder="imap.example.com"
                  autoComplete="off"
                  onChange={(event) => set({ host: event.target.value })}
                />
              )}
            </Field>
            <Field label="Port">
              {(control) => (
                <input
                  {...control}
                  type="number"
                  min={1}
                  max={65535}
                  value={Number.isFinite(form.port) && form.port !== 0 ? String(form.port) : ""}
                  onChange={(event) =>
                    set({ port: Number.isFinite(event.target.valueAsNumber) ? event.target.valueAsNumber : 0 })
                  }
                />
              )}
            </Field>
            <SelectField
              label="Security"
              value={form.security}
              options={[
                { value: "tls", label: "TLS / SSL" },
                { value: "starttls", label: "STARTTLS" },
              ]}
              onChange={(security) => set({ security })}
            />
            <div className="password-field">
              <Field label="Mailbox">
                {(control) => (
                  <input
                    {...control}
                    value={form.mailbox}
                    placeholder="INBOX"
                    autoComplete="off"
                    onChange={(event) => set({ mailbox: event.target.value })}
                  />
                )}
              </Field>
              <button
                type="button"
                className="icon-button help-link"
                title="What is an IMAP mailbox?"
                aria-label="What is an IMAP mailbox?"
                onClick={() => setHelp(true)}
              >
                ?
              </button>
            </div>
            <Field label="IMAP username">
              {(control) => (
                <input
                  {...control}
                  value={form.username}
                  autoComplete="off"
                  onChange={(event) => set({ username: event.target.value })}
                />
              )}
            </Field>
            <label className="settings-switch">
              <span className="settings-switch-text">
                <strong id={`${passwordSwitch}-label`}>Use the protected SMTP password</strong>
                <small id={`${passwordSwitch}-note`}>
                  Recommended when SMTP and IMAP use the same provider credentials.
                </small>
              </span>
              <input
                type="checkbox"
                aria-labelledby={`${passwordSwitch}-label`}
                aria-describedby={`${passwordSwitch}-note`}
                checked={form.useSmtpPassword}
                onChange={(event) => set({ useSmtpPassword: event.target.checked })}
              />
            </label>
            {!form.useSmtpPassword && (
              <Field label="IMAP password">
                {(control) => (
                  <input
                    {...control}
                    type="password"
                    autoComplete="new-password"
                    value={form.password}
                    placeholder={existing ? "Leave blank to keep the protected password" : "Enter the IMAP password"}
                    onChange={(event) => set({ password: event.target.value })}
                  />
                )}
              </Field>
            )}
          </div>
          <div className="modal-actions">
            {existing && (
              <button type="button" className="button danger" disabled={busy} onClick={disconnect}>
                Disconnect inbox
              </button>
            )}
            <button type="button" className="button secondary" onClick={props.onClose}>
              Cancel
            </button>
            <button type="submit" className="button primary" disabled={busy || !ready}>
              {busy ? (
                <>
                  <span className="spinner" aria-hidden="true" /> Testing connection…
                </>
              ) : (
                "Test and save"
              )}
            </button>
          </div>
        </form>
      )}
      {help && <MailboxHelp onClose={() => setHelp(false)} />}
    </Modal>
  );
}
