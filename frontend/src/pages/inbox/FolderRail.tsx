// The Inbox rail: the folders with their counts, and the connected receive accounts with their order.
import { UserText } from "../../components/UserText";
import type { ImapAccount, InboxFolderCounts } from "../../platform/types";
import { initials, rootFolder, subFolders, type Folder, type InboxView } from "./inboxModel";
import { Icon } from "../../components/Icon";

function FolderEntry(props: { folder: Folder; counts: InboxFolderCounts; view: InboxView; onChoose: () => void }) {
  const active = props.folder.view === props.view;
  return (
    <button
      type="button"
      className={active ? "folder-entry is-active" : "folder-entry"}
      aria-current={active ? "page" : undefined}
      onClick={props.onChoose}
    >
      <span>{props.folder.label}</span>
      <UserText className="folder-count" value={props.counts[props.folder.count]} />
    </button>
  );
}

export function FolderRail(props: {
  counts: InboxFolderCounts;
  view: InboxView;
  expanded: boolean;
  onToggle: () => void;
  onChoose: (view: InboxView) => void;
}) {
  const toggle = props.expanded ? "Collapse folders" : "Expand folders";
  return (
    <section className="inbox-rail-section" aria-labelledby="inbox-folders-heading">
      <h2 id="inbox-folders-heading">Folders</h2>
      <nav aria-label="Mail folders">
        <ul className="folder-list">
          <li className="folder-root">
            <FolderEntry
              folder={rootFolder}
              counts={props.counts}
              view={props.view}
              onChoose={() => props.onChoose("inbox")}
            />
            <button
              type="button"
              className="icon-button folder-toggle"
              title={toggle}
              aria-label={toggle}
              aria-expanded={props.expanded}
              onClick={props.onToggle}
            >
              <Icon name={props.expanded ? "chevronDown" : "chevronRight"} />
            </button>
          </li>
          {props.expanded &&
            subFolders.map((folder) => (
              <li key={folder.view} className="folder-sub">
                <FolderEntry
                  folder={folder}
                  counts={props.counts}
                  view={props.view}
                  onChoose={() => props.onChoose(folder.view)}
                />
              </li>
            ))}
        </ul>
      </nav>
    </section>
  );
}

export function AccountRail(props: {
  accounts: ImapAccount[];
  selected: number | null;
  loading: boolean;
  reordering: boolean;
  onChoose: (accountId: number | null) => void;
  onMove: (index: number, delta: -1 | 1) => void;
  onOpenAccounts: () => void;
}) {
  const { accounts } = props;
  if (accounts.length === 0 && !props.loading)
    return (
      <section className="inbox-rail-section inbox-rail-empty" aria-labelledby="inbox-accounts-heading">
        <h2 id="inbox-accounts-heading">Connect your first inbox</h2>
        <p>Add a receive account from Accounts to receive messages through IMAP.</p>
        <button type="button" className="button primary" onClick={props.onOpenAccounts}>
          Open Accounts
        </button>
      </section>
    );
  return (
    <section className="inbox-rail-section" aria-labelledby="inbox-accounts-heading">
      <h2 id="inbox-accounts-heading">
        <span>Accounts</span> <small>{`${accounts.length} connected`}</small>
      </h2>
      <ul className="inbox-account-list">
        <li>
          <button
            type="button"
            className={props.selected === null ? "inbox-account is-active" : "inbox-account"}
            aria-pressed={props.selected === null}
            onClick={() => props.onChoose(null)}
          >
            <span className="inbox-account-text">
              <strong>All accounts</strong>
              <small>Every connected account</small>
            </span>
          </button>
        </li>
        {accounts.map((account, index) => (
          <li key={account.smtpAccountId} className="inbox-account-row">
            <button
              type="button"
              className={props.selected === account.smtpAccountId ? "inbox-account is-active" : "inbox-account"}
              aria-pressed={props.selected === account.smtpAccountId}
              onClick={() => props.onChoose(account.smtpAccountId)}
            >
              <UserText className="avatar" value={initials(account.accountName, account.email)} />
              <span className="inbox-account-text">
                <UserText className="strong" value={account.accountName} />
                <UserText className="small" value={account.email} />
              </span>
              {account.unreadCount > 0 && <UserText className="unread-badge" value={account.unreadCount} />}
            </button>
            {account.lastError && (
              <small className="account-attention" title={account.lastError}>
                Connection needs attention
              </small>
            )}
            <span className="inbox-account-order">
              <button
                type="button"
                className="icon-button"
                title="Move account up"
                aria-label="Move account up"
                disabled={index === 0 || props.reordering}
                onClick={() => props.onMove(index, -1)}
              >
                <Icon name="arrowUp" />
              </button>
              <button
                type="button"
                className="icon-button"
                title="Move account down"
                aria-label="Move account down"
                disabled={index === accounts.length - 1 || props.reordering}
                onClick={() => props.onMove(index, 1)}
              >
                <Icon name="arrowDown" />
              </button>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}
