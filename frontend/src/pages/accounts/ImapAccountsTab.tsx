// The receive tab of the Accounts page: the sending accounts whose inboxes are connected, with their counts and
// last synchronisation, the set-up dialog, and the import and export of the receive settings.
import { useCallback, useEffect, useState } from "react";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { ImapAccount } from "../../platform/types";
import { readTimestamp } from "../../platform/utilities";
import { ImapAccountDialog } from "./ImapAccountDialog";
import { imapStatus } from "./imapForm";
import { AccountFileButtons } from "./AccountFileButtons";
import { Icon } from "../../components/Icon";

function ReceiveRow(props: { account: ImapAccount; language: string; onEdit: () => void }) {
  const { account } = props;
  const status = imapStatus(account);
  return (
    <li className="account-row">
      <div className="account-identity">
        <strong>
          <UserText value={account.accountName} />
        </strong>
        <small>
          <UserText value={`${account.email} · ${account.username}`} />
        </small>
        <small>
          <UserText value={`${account.host}:${account.port}`} />
        </small>
        <small>
          <span>Mailbox</span>: <UserText value={account.mailbox} />
        </small>
      </div>
      <UserText className="account-security" value={account.security.toUpperCase()} />
      <span className={`status-pill status-pill--${status === "connected" ? "verified" : "pending"}`}>{status}</span>
      <span className="imap-counts">
        <UserText value={String(account.unreadCount)} /> <span>unread</span> ·{" "}
        <UserText value={String(account.totalCount)} /> <span>messages</span>
      </span>
      {account.lastSyncedAt && (
        <small>
          <span>Last sync</span>:{" "}
          <UserText value={readTimestamp(account.lastSyncedAt).toLocaleString(props.language)} />
        </small>
      )}
      <div className="row-actions">
        <button
          type="button"
          className="icon-button"
          title="Edit IMAP account"
          aria-label="Edit IMAP account"
          onClick={props.onEdit}
        >
          <Icon name="edit" />
        </button>
      </div>
    </li>
  );
}

export interface ReceiveAccounts {
  accounts: ImapAccount[];
  loading: boolean;
  reload: () => Promise<void>;
}

// The receive list, read when the Accounts page opens (the tab bar shows its count) and when the page language
// changes; it is not polled.
export function useReceiveAccounts(): ReceiveAccounts {
  const shell = useShell();
  const [accounts, setAccounts] = useState<ImapAccount[]>([]);
  const [loading, setLoading] = useState(true);
  const { showError } = shell;
  const reload = useCallback(async () => {
    try {
      setAccounts(await commands.listImapAccounts());
    } catch (error) {
      showError(error);
    } finally {
      setLoading(false);
    }
  }, [showError]);
  useEffect(() => {
    void reload();
  }, [reload, shell.language]);
  return { accounts, loading, reload };
}

export function ImapAccountsTab(props: { receive: ReceiveAccounts }) {
  const shell = useShell();
  const { accounts, loading, reload } = props.receive;
  const [dialog, setDialog] = useState<{ accountId: number | null } | null>(null);

  async function exportAccounts() {
    try {
      const path = await commands.chooseSaveDestination("quillstone-imap-accounts.csv", "csv");
      if (!path) return;
      const written = await commands.exportImapAccounts(path);
      shell.showNotice(`IMAP accounts exported without passwords to ${written}`);
    } catch (error) {
      shell.showError(error);
    }
  }

  async function importAccounts(file: File) {
    try {
      const result = await commands.importImapAccounts(file.name, await file.text());
      shell.showNotice(
        `IMAP import finished: ${result.imported} added, ${result.updated} updated, ${result.invalid} invalid.`,
        result.invalid > 0,
      );
    } catch (error) {
      shell.showError(error);
    } finally {
      await reload();
    }
  }

  return (
    <section className="panel">
      <header className="panel-header">
        <div>
          <h2>Receive accounts</h2>
          <p>Connect IMAP to receive and manage email in Quillstone.</p>
        </div>
        <div className="panel-actions">
          <AccountFileButtons onExport={exportAccounts} onImport={(file) => void importAccounts(file)} />
          <button type="button" className="button primary" onClick={() => setDialog({ accountId: null })}>
            Add IMAP account
          </button>
        </div>
      </header>
      {loading ? (
        <div className="loading-state">
          <span className="spinner" aria-hidden="true" /> Loading receive accounts…
        </div>
      ) : accounts.length > 0 ? (
        <ul className="account-list">
          {accounts.map((account) => (
            <ReceiveRow
              key={account.smtpAccountId}
              account={account}
              language={shell.language}
              onEdit={() => setDialog({ accountId: account.smtpAccountId })}
            />
          ))}
        </ul>
      ) : (
        <div className="empty-state">
          <strong>No receive accounts</strong>
          <p>Connect an IMAP account to receive messages in the Inbox page.</p>
          <button type="button" className="button primary" onClick={() => setDialog({ accountId: null })}>
            Add IMAP account
          </button>
        </div>
      )}
      {dialog && (
        <ImapAccountDialog
          accountId={dialog.accountId}
          receive={accounts}
          onSaved={reload}
          onClose={() => setDialog(null)}
        />
      )}
    </section>
  );
}
