// The "Prowlmere connection" tab: whether the email bridge shares and serves, the sharing switch, which sending
// accounts Prowlmere may see and how many connections are live. Every change goes through `email_bridge_command`
// at once; none is part of "Save settings". Sharing more is asked about first; sharing less is not.
import { useEffect, useRef, useState } from "react";
import { confirmMessage, emailBridgeCommand, type BridgeOperation } from "../../platform/commands";
import type { BridgeAccount, BridgeStatus } from "../../platform/types";
import "./SiblingConnectionTab.css";

// The rejections the tab names; any other shows as "quil.unavailable".
const errorTexts = {
  "quil.desktop": "This connection requires the desktop applications.",
  "quil.port": "The connection port is in use. Close the conflicting application and try again.",
  "quil.credential": "The protected credential store could not be accessed.",
  "quil.busy": "Another operation is running. Try again shortly.",
  "quil.limit": "The connection limit was reached. Wait a minute or select fewer accounts.",
  "quil.invalid": "The connection request or selected accounts are invalid.",
  "quil.storage": "The connection settings could not be saved. Try again.",
  "quil.unavailable": "Connection unavailable. Open Quillstone and try again.",
} as const;

export type BridgeErrorKey = keyof typeof errorTexts;

export function knownBridgeErrorKey(error: unknown): BridgeErrorKey {
  const text = error instanceof Error ? error.message : String(error);
  return text in errorTexts && text !== "quil.unavailable" ? (text as BridgeErrorKey) : "quil.unavailable";
}

export const enableQuestion = "Share the selected account names and addresses with Prowlmere?";
export const shareAccountQuestion = (name: string) => `Share ${name} with Prowlmere?`;

export function statusLine(loading: boolean, status: BridgeStatus | null): string {
  if (loading) return "Checking connection…";
  if (status?.running) return "Sharing is enabled. Turn on the Quillstone switch in Prowlmere to connect.";
  if (status?.enabled) return errorTexts["quil.unavailable"];
  return "Not connected.";
}

// The selection after one account's switch: appended at the end when turned on, left out when turned off.
export function nextSelection(selected: string[], id: string, on: boolean): string[] {
  return on ? [...selected.filter((s) => s !== id), id] : selected.filter((s) => s !== id);
}

async function approved(question: string): Promise<boolean> {
  try {
    return await confirmMessage(question);
  } catch {
    return false;
  }
}

export function SiblingConnectionTab() {
  const [status, setStatus] = useState<BridgeStatus | null>(null);
  const [loading, setLoading] = useState(true);
  const [errorKey, setErrorKey] = useState<BridgeErrorKey | "">("");
  const inFlight = useRef(false);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    emailBridgeCommand("status", null, false)
      .then(
        (answer) => shown.current && setStatus(answer),
        (failure: unknown) => shown.current && setErrorKey(knownBridgeErrorKey(failure)),
      )
      .finally(() => shown.current && setLoading(false));
    return () => {
      shown.current = false;
    };
  }, []);

  // `question`, when given, must be answered yes before anything is sent.
  const run = async (operation: BridgeOperation, accountIds: string[] | null, question?: string) => {
    if (inFlight.current) return;
    inFlight.current = true;
    try {
      if (question && !(await approved(question))) return;
      if (!shown.current) return;
      setLoading(true);
      setErrorKey("");
      try {
        const answer = await emailBridgeCommand(operation, accountIds, operation !== "status");
        if (shown.current) setStatus(answer);
      } catch (failure) {
        if (!shown.current) return;
        setErrorKey(knownBridgeErrorKey(failure));
        // The switches show the program's real state again.
        try {
          const answer = await emailBridgeCommand("status", null, false);
          if (shown.current) setStatus(answer);
        } catch (second) {
          if (!shown.current) return;
          setStatus(null);
          setErrorKey(knownBridgeErrorKey(second));
        }
      }
    } finally {
      inFlight.current = false;
      if (shown.current) setLoading(false);
    }
  };

  const toggleSharing = (on: boolean) => void (on ? run("enable", null, enableQuestion) : run("disable", null));

  const toggleAccount = (account: BridgeAccount, on: boolean) => {
    if (!status) return;
    const selection = nextSelection(status.selected, account.id, on);
    void run("select", selection, on ? shareAccountQuestion(account.name) : undefined);
  };

  const locked = loading || !status;
  return (
    <section className="sibling-connection" aria-labelledby="prowlmere-connection-title" aria-busy={loading}>
      <header className="panel-header settings-section-header">
        <div>
          <h2 id="prowlmere-connection-title">Prowlmere connection</h2>
          <p>Account metadata only. Sending, inbox access and template sharing are not enabled yet.</p>
        </div>
      </header>
      <p className="sibling-connection-status" role="status">
        {statusLine(loading, status)}
      </p>
      {errorKey && (
        <p className="sibling-connection-error" role="alert">
          {errorTexts[errorKey]}
        </p>
      )}
      <div className="settings-switch sibling-connection-sharing">
        <span className="settings-switch-text">
          <strong id="prowlmere-sharing-label">Share with Prowlmere</strong>
          <small id="prowlmere-sharing-description">
            Turning this on allows Prowlmere in the same computer account to connect without a pairing code. Only
            selected account names, email addresses and availability are shared. Turning it off revokes all Prowlmere
            connections; email accounts and history are preserved.
          </small>
        </span>
        <input
          type="checkbox"
          role="switch"
          className="switch-input"
          aria-labelledby="prowlmere-sharing-label"
          aria-describedby="prowlmere-sharing-description"
          checked={status?.enabled ?? false}
          disabled={locked}
          onChange={(event) => toggleSharing(event.target.checked)}
        />
      </div>
      <fieldset className="sibling-connection-accounts" disabled={locked}>
        <legend>Accounts to share</legend>
        {(status?.accounts ?? []).map((account) => (
          <label key={account.id} className="sibling-connection-account">
            <span className="settings-switch-text">
              <strong>{account.name}</strong>
              <small>{account.email}</small>
            </span>
            <input
              type="checkbox"
              role="switch"
              className="switch-input"
              checked={status?.selected.includes(account.id) ?? false}
              onChange={(event) => toggleAccount(account, event.target.checked)}
            />
          </label>
        ))}
      </fieldset>
      {status && status.accounts.length === 0 && (
        <p className="sibling-connection-empty">
          No email accounts are configured. Add an account in Email accounts to choose what to share.
        </p>
      )}
      <p className="sibling-connection-grants">
        <span>Active connections:</span>
        <span className="sibling-connection-count">{status?.grants ?? 0}</span>
      </p>
      <div className="sibling-connection-actions">
        <button type="button" className="button secondary" disabled={loading} onClick={() => void run("status", null)}>
          Refresh connection
        </button>
      </div>
    </section>
  );
}
