// The Verification tools page: the address checker, sending-domain verification, the SMTP tester and the address
// generator. The page checks nothing itself: every value goes to its command as typed, and the command's sentence
// is the answer.
import { useState } from "react";
import { useAction } from "../../components/useAction";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import { AddressGenerator } from "./AddressGenerator";
import type { EmailCheckResult, TestSmtpCredentialsInput } from "../../platform/types";
import { Icon } from "../../components/Icon";
import "./VerificationToolsPage.css";
import { Field } from "../../platform/Field";

function AddressChecker() {
  const shell = useShell();
  const [address, setAddress] = useState("");
  const [result, setResult] = useState<EmailCheckResult | null>(null);
  async function check() {
    try {
      setResult(await commands.verifyEmail(address));
    } catch (error) {
      shell.showError(error);
    }
  }
  return (
    <section className="panel tool-panel">
      <header className="panel-header">
        <div>
          <h2>Email verification</h2>
          <p>Checks syntax and the recipient domain’s MX records. It does not perform intrusive mailbox probing.</p>
        </div>
      </header>
      <Field label="Email address">
        {(control) => (
          <input
            {...control}
            value={address}
            placeholder="name@example.com"
            onChange={(event) => setAddress(event.target.value)}
          />
        )}
      </Field>
      <button type="button" className="button primary" onClick={check}>
        Verify email
      </button>
      {result && (
        <div className={`check-result${result.status === "invalid" ? " check-result--invalid" : ""}`} role="status">
          <Icon name={result.status === "invalid" ? "close" : "check"} />
          <p>
            <strong>
              <UserText value={result.status.toUpperCase()} />
            </strong>{" "}
            {result.detail}
          </p>
        </div>
      )}
    </section>
  );
}

function SenderDomains() {
  const shell = useShell();
  const [domain, setDomain] = useState("");
  const domains = shell.data.senderDomains;
  async function run(action: () => Promise<string>) {
    try {
      const notice = await action();
      await shell.reloadSharedData();
      shell.showNotice(notice);
    } catch (error) {
      shell.showError(error);
    }
  }
  return (
    <section className="panel tool-panel tool-panel--wide">
      <header className="panel-header">
        <div>
          <h2>Sending domain verification</h2>
          <p>Add the generated TXT record to DNS, then check it here. This proves control of the sending domain.</p>
        </div>
      </header>
      <form
        className="inline-form"
        onSubmit={(event) => {
          event.preventDefault();
          const typed = domain;
          setDomain("");
          void run(async () => {
            await commands.addSenderDomain(typed);
            return "Domain added. Publish its TXT record, then check DNS.";
          });
        }}
      >
        <input
          aria-label="Sending domain"
          value={domain}
          placeholder="example.com"
          onChange={(event) => setDomain(event.target.value)}
        />
        <button type="submit" className="button primary">
          Add domain
        </button>
      </form>
      <ul className="domain-list">
        {domains.map((d) => (
          <li key={d.id} className="domain-row">
            <div className="domain-text">
              <strong>
                <UserText value={d.domain} />
              </strong>
              <small>
                TXT name: <code data-i18n-skip="">{d.dnsName}</code>
              </small>
              <small>
                Value: <code data-i18n-skip="">{d.dnsValue}</code>
              </small>
            </div>
            <span className={`status-pill status-pill--${d.status}`} data-i18n-skip="">
              {d.status.replace(/_/g, " ")}
            </span>
            <button
              type="button"
              className="icon-button"
              title="Check DNS"
              aria-label="Check DNS"
              onClick={() =>
                run(async () =>
                  (await commands.checkSenderDomain(d.id)).status === "verified"
                    ? "Domain ownership verified."
                    : "TXT record not found yet.",
                )
              }
            >
              <Icon name="refresh" />
            </button>
            <button
              type="button"
              className="icon-button danger"
              title="Delete domain"
              aria-label="Delete domain"
              onClick={() =>
                run(async () => {
                  await commands.deleteSenderDomain(d.id);
                  return "Sending domain deleted.";
                })
              }
            >
              <Icon name="trash" />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

const emptyTest: TestSmtpCredentialsInput = {
  host: "",
  port: 587,
  security: "starttls",
  username: "",
  password: "",
  fromEmail: "",
  recipient: "",
};

function SmtpTester() {
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState(emptyTest);
  const { busy, run } = useAction();
  const set = (patch: Partial<TestSmtpCredentialsInput>) => setForm((current) => ({ ...current, ...patch }));
  const text = (label: string, key: "host" | "username" | "password" | "fromEmail" | "recipient", type = "text") => (
    <Field label={label}>
      {(control) => (
        <input
          {...control}
          type={type}
          autoComplete={type === "password" ? "new-password" : "off"}
          value={form[key]}
          onChange={(event) => set({ [key]: event.target.value })}
        />
      )}
    </Field>
  );
  async function send() {
    await run(async () => {
      const result = await commands.testSmtpCredentials(form);
      setOpen(false);
      return `SMTP test successful: ${result.response}`;
    });
  }
  return (
    <section className="panel tool-panel">
      <header className="panel-header">
        <div>
          <h2>SMTP tester</h2>
          <p>Send a live test with temporary SMTP credentials. Credentials entered here are not saved.</p>
        </div>
      </header>
      <p className="tool-note">
        <Icon name="shield" /> Challenge-response testing is enforced
      </p>
      <button type="button" className="button primary" onClick={() => setOpen(true)}>
        Test Now
      </button>
      {open && (
        <Modal
          title="SMTP tester"
          description="Quillstone will send one test email without storing these credentials."
          onClose={() => setOpen(false)}
        >
          <form
            className="tester-form"
            onSubmit={(event) => {
              event.preventDefault();
              void send();
            }}
          >
            {text("SMTP host", "host")}
            <Field label="Port">
              {(control) => (
                <input
                  {...control}
                  type="number"
                  value={Number.isFinite(form.port) ? String(form.port) : ""}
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
                { value: "starttls", label: "STARTTLS" },
                { value: "ssl", label: "SSL/TLS" },
                { value: "none", label: "None" },
              ]}
              onChange={(security) => set({ security })}
            />
            {text("Username", "username")}
            {text("Password", "password", "password")}
            {text("From email", "fromEmail")}
            {text("Test recipient", "recipient")}
            <button type="submit" className="button primary full-width" disabled={busy}>
              {busy ? "Sending test…" : "Send SMTP test"}
            </button>
          </form>
        </Modal>
      )}
    </section>
  );
}

export function VerificationToolsPage() {
  return (
    <div className="tools-grid">
      <AddressChecker />
      <SenderDomains />
      <SmtpTester />
      <AddressGenerator />
    </div>
  );
}
