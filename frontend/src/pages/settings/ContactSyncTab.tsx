// The Contact Sync tab: which sibling products are detected, connecting each, the sync method and "Sync now".
// Its changes take effect through the contact-sync commands at once; they are no part of "Save settings".
import { useEffect, useState } from "react";
import { Icon } from "../../components/Icon";
import { contactSyncRun, contactSyncStatus, contactSyncUpdate } from "../../platform/commands";
import type { ContactSyncPeer, ContactSyncStatus } from "../../platform/types";
import { SectionHeader } from "./controls";
import { PeerIcon } from "./PeerIcons";
import "./ContactSyncTab.css";

type ContactSyncMode = ContactSyncStatus["mode"];

const errorText = (error: unknown) => (error instanceof Error ? error.message : String(error));

export function completionText(published: number, count: number): string {
  return `Contact Sync completed. ${published} local changes published; ${count} incoming changes applied.`;
}

// A peer's switch can connect a detected product only; an enabled one that was removed can still be switched off.
export function canSwitch(peer: ContactSyncPeer, busy: boolean): boolean {
  return !busy && (peer.detected || peer.enabled);
}

export function ContactSyncTab({ onContactsChanged }: { onContactsChanged: () => void }) {
  const [status, setStatus] = useState<ContactSyncStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");

  const readStatus = () =>
    contactSyncStatus().then(
      (answer) => {
        setStatus(answer);
        setError("");
      },
      (failure: unknown) => setError(errorText(failure)),
    );

  useEffect(() => {
    void readStatus();
  }, []);

  const update = async (input: { mode: ContactSyncMode; appId: string | null; enabled: boolean | null }) => {
    setBusy(true);
    try {
      setStatus(await contactSyncUpdate(input));
      setError("");
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const syncNow = async () => {
    setBusy(true);
    setSuccess("");
    try {
      const result = await contactSyncRun(false);
      await readStatus();
      const count = result.applied + result.archived + result.deleted;
      setSuccess(completionText(result.published, count));
      if (count > 0) onContactsChanged();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const detected = status?.peers.filter((p) => p.detected) ?? [];
  const shown = status?.peers.some((p) => p.detected || p.enabled) ?? false;
  return (
    <>
      <div className="contact-sync-heading">
        <SectionHeader
          title="Contact Sync"
          subtitle="Keep contact details and Variables consistent across detected Harnwick desktop apps."
        />
        {detected.length > 0 && (
          <ul className="contact-sync-detected" aria-label="Detected applications">
            {detected.map((peer) => (
              <li key={peer.appId} title={peer.name}>
                <span role="img" aria-label={peer.name}>
                  <PeerIcon appId={peer.appId} size={24} />
                </span>
              </li>
            ))}
          </ul>
        )}
      </div>
      {error && (
        <p className="contact-sync-notice is-error" role="alert">
          {error}
        </p>
      )}
      {success && (
        <p className="contact-sync-notice is-success" role="status">
          {success}
        </p>
      )}
      {!status ? (
        <p className="contact-sync-empty">Checking installed applications…</p>
      ) : !shown ? (
        <p className="contact-sync-empty">No supported companion apps were detected on this desktop.</p>
      ) : (
        <SyncForm status={status} busy={busy} update={update} syncNow={syncNow} />
      )}
    </>
  );
}

function SyncForm(props: {
  status: ContactSyncStatus;
  busy: boolean;
  update: (input: { mode: ContactSyncMode; appId: string | null; enabled: boolean | null }) => Promise<void>;
  syncNow: () => Promise<void>;
}) {
  const { status, busy } = props;
  const anyEnabled = status.peers.some((p) => p.enabled);
  return (
    <>
      <ul className="contact-sync-peers">
        {status.peers.map((peer) => (
          <li key={peer.appId} className={peer.detected ? "contact-sync-peer" : "contact-sync-peer is-missing"}>
            <PeerIcon appId={peer.appId} />
            <span className="contact-sync-peer-text">
              <strong>{peer.name}</strong>
              <small>{peer.detected ? "Detected" : "Not detected"}</small>
            </span>
            <input
              type="checkbox"
              role="switch"
              className="switch-input"
              aria-label={peer.name}
              checked={peer.enabled}
              disabled={!canSwitch(peer, busy)}
              onChange={(event) =>
                void props.update({ mode: status.mode, appId: peer.appId, enabled: event.target.checked })
              }
            />
          </li>
        ))}
      </ul>
      <fieldset className="contact-sync-method">
        <legend>Sync method</legend>
        {(
          [
            ["manual", "Manual", "Contacts change only when you select Sync now."],
            ["live", "Live", "Create, update, import, archive, and delete changes are shared automatically."],
          ] as const
        ).map(([mode, label, hint]) => (
          <label key={mode} className="contact-sync-choice">
            <input
              type="radio"
              name="contact-sync-mode"
              value={mode}
              checked={status.mode === mode}
              disabled={busy}
              onChange={() => void props.update({ mode, appId: null, enabled: null })}
            />
            <span>
              <strong>{label}</strong>
              <small>{hint}</small>
            </span>
          </label>
        ))}
      </fieldset>
      <div className="contact-sync-footer">
        <span>
          {"Last synced"} {status.lastSyncAt === null ? "Not synced yet" : new Date(status.lastSyncAt).toLocaleString()}
        </span>
        <button
          type="button"
          className="button primary"
          disabled={busy || !anyEnabled}
          onClick={() => void props.syncNow()}
        >
          <Icon name="refresh" /> {busy ? "Syncing…" : "Sync now"}
        </button>
      </div>
      <p className="contact-sync-note">
        <Icon name="info" /> Contact Sync stays on this device and does not upload contacts to a cloud service.
      </p>
    </>
  );
}
