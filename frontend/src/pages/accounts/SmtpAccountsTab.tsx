// The sending tab of the Accounts page: the account list with today's usage, selection with bulk edit and bulk
// delete, import and export of the accounts file, and the dialogs they open.
import { useId, useState } from "react";
import { useAction } from "../../components/useAction";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { Modal, ConfirmBody } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { SmtpAccount } from "../../platform/types";
import { selectedInList, usageSegments } from "./accountForm";
import { SmtpAccountDialog } from "./SmtpAccountDialog";
import { AccountFileButtons } from "./AccountFileButtons";
import { Icon } from "../../components/Icon";
import { Field } from "../../platform/Field";

type OpenDialog =
  | { kind: "account"; account: SmtpAccount | null }
  | { kind: "bulk"; ids: number[] }
  | { kind: "delete"; accounts: SmtpAccount[] }
  | null;

function UsageBar(props: { account: SmtpAccount }) {
  const { account } = props;
  const widths = usageSegments(account);
  return (
    <div className="usage">
      {/* One text, so that each language words the usage as a whole (as the campaign editor's rotation does). */}
      <span className="usage-count">{`${account.sentToday} / ${account.defaultLimit} today`}</span>
      <div className="usage-bar" aria-hidden="true">
        <span className="usage-campaign" style={{ width: `${widths.campaign}%` }} />
        <span className="usage-test" style={{ width: `${widths.test}%` }} />
        <span className="usage-vantrell" style={{ width: `${widths.vantrell}%` }} />
      </div>
      <div className="usage-legend">
        <span>
          <i className="usage-key-campaign" /> Campaign
        </span>
        <span>
          <i className="usage-key-test" /> Test
        </span>
        <span>
          <i className="usage-key-vantrell" /> Vantrell
        </span>
      </div>
    </div>
  );
}

function AccountRow(props: {
  account: SmtpAccount;
  selected: boolean;
  onSelect: (on: boolean) => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const { account } = props;
  return (
    <li className="account-row">
      <input
        type="checkbox"
        aria-label={`Select ${account.name}`}
        checked={props.selected}
        onChange={(event) => props.onSelect(event.target.checked)}
      />
      <div className="account-identity">
        <strong>
          <UserText value={account.name} />
        </strong>
        <small>
          <UserText value={`${account.fromEmail} · ${account.host}:${account.port}`} />
        </small>
        {account.replyToEmail !== "" && (
          <small>
            Reply-To: <UserText value={account.replyToEmail} />
          </small>
        )}
      </div>
      <UsageBar account={account} />
      <UserText className="account-security" value={account.security.toUpperCase()} />
      <span className={`status-pill status-pill--${account.isVerified ? "verified" : "pending"}`}>
        {account.isVerified ? "verified" : "pending"}
      </span>
      <div className="row-actions">
        <button
          type="button"
          className="icon-button"
          title="Edit SMTP account"
          aria-label="Edit SMTP account"
          onClick={props.onEdit}
        >
          <Icon name="edit" />
        </button>
        <button
          type="button"
          className="icon-button danger"
          title="Delete SMTP account"
          aria-label="Delete SMTP account"
          onClick={props.onDelete}
        >
          <Icon name="trash" />
        </button>
      </div>
    </li>
  );
}

function BulkEditDialog(props: { ids: number[]; onClose: () => void }) {
  const shell = useShell();
  const [changeLimit, setChangeLimit] = useState(false);
  const limitSwitch = useId();
  const [limit, setLimit] = useState(500);
  const [status, setStatus] = useState("");
  const { busy, run } = useAction();
  async function update() {
    await run(async () => {
      await commands.bulkUpdateSmtpAccounts({
        accountIds: props.ids,
        defaultLimit: changeLimit ? limit : null,
        isActive: status === "" ? null : status === "active",
      });
      props.onClose();
      await shell.reloadSharedData();
      return "Selected SMTP accounts updated.";
    });
  }
  return (
    <Modal
      title="Bulk edit SMTP accounts"
      description={`Apply shared settings to ${props.ids.length} selected sending account(s).`}
      onClose={props.onClose}
    >
      <label className="settings-switch">
        <span className="settings-switch-text">
          <strong id={`${limitSwitch}-label`}>Change daily limit</strong>
          <small id={`${limitSwitch}-note`}>Leave disabled to preserve each account limit.</small>
        </span>
        <input
          type="checkbox"
          role="switch"
          aria-labelledby={`${limitSwitch}-label`}
          aria-describedby={`${limitSwitch}-note`}
          className="switch-input"
          checked={changeLimit}
          onChange={(event) => setChangeLimit(event.target.checked)}
        />
      </label>
      {changeLimit && (
        <Field label="Daily sending limit">
          {(control) => (
            <input
              {...control}
              type="number"
              min={1}
              value={Number.isFinite(limit) ? String(limit) : ""}
              onChange={(event) =>
                setLimit(Number.isFinite(event.target.valueAsNumber) ? event.target.valueAsNumber : 0)
              }
            />
          )}
        </Field>
      )}
      <SelectField
        label="Account status"
        value={status}
        options={[
          { value: "", label: "Keep unchanged" },
          { value: "active", label: "Active" },
          { value: "inactive", label: "Inactive" },
        ]}
        onChange={setStatus}
      />
      <div className="modal-actions">
        <button type="button" className="button secondary" onClick={props.onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary"
          disabled={busy || (!changeLimit && status === "")}
          onClick={update}
        >
          Update accounts
        </button>
      </div>
    </Modal>
  );
}

function DeleteDialog(props: { accounts: SmtpAccount[]; onDeleted: () => void; onClose: () => void }) {
  const shell = useShell();
  const { busy, run } = useAction();
  async function remove() {
    await run(async () => {
      await commands.deleteSmtpAccounts(props.accounts.map((account) => account.id));
      props.onDeleted();
      props.onClose();
      await shell.reloadSharedData();
      return "Selected SMTP accounts deleted.";
    });
  }
  return (
    <Modal
      title={props.accounts.length === 1 ? "Delete SMTP account?" : "Delete SMTP accounts?"}
      description="Protected passwords are also removed. Accounts used by a saved campaign cannot be deleted."
      onClose={props.onClose}
    >
      <ConfirmBody
        strong={<UserText value={props.accounts.map((account) => account.name).join(", ")} />}
        small="This action cannot be undone."
        keepLabel="Keep accounts"
        actionLabel="Confirm delete"
        busy={busy}
        onKeep={props.onClose}
        onConfirm={remove}
      />
    </Modal>
  );
}

export function SmtpAccountsTab() {
  const shell = useShell();
  const accounts = shell.data.smtpAccounts;
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const selection = selectedInList(selected, accounts);
  const allSelected = accounts.length > 0 && selection.length === accounts.length;

  const select = (id: number, on: boolean) =>
    setSelected((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  async function exportAccounts() {
    try {
      const path = await commands.chooseSaveDestination("quillstone-smtp-accounts.csv", "csv");
      if (!path) return;
      const written = await commands.exportSmtpAccounts(path);
      shell.showNotice(`SMTP accounts exported without passwords to ${written}`);
    } catch (error) {
      shell.showError(error);
    }
  }

  async function importAccounts(file: File) {
    try {
      const result = await commands.importSmtpAccounts(file.name, await file.text());
      // Refused rows are said, with the reason of each, so none goes missing unnoticed.
      const refused = result.messages.slice(1);
      const summary = `Imported ${result.imported} SMTP account(s). Verify each before use.`;
      shell.showNotice(
        result.invalid > 0 ? `${summary} ${result.invalid} row(s) were refused: ${refused.join(" ")}` : summary,
        result.invalid > 0,
      );
      await shell.reloadSharedData();
    } catch (error) {
      shell.showError(error);
    }
  }

  return (
    <div className="smtp-tab">
      <div className="info-banner">
        <strong>Verification is required before an account can join a campaign.</strong>
        <p>Quillstone sends a one-time code through the configured server to prove the credentials can relay mail.</p>
      </div>
      <section className="panel">
        <header className="panel-header">
          <div>
            <h2>Sending accounts</h2>
            <p>Secure credentials are stored in the operating system vault</p>
          </div>
          <div className="panel-actions">
            <AccountFileButtons onExport={exportAccounts} onImport={(file) => void importAccounts(file)} />
            <button
              type="button"
              className="button primary"
              onClick={() => setDialog({ kind: "account", account: null })}
            >
              Add SMTP account
            </button>
          </div>
        </header>
        {accounts.length > 0 && (
          <label className="select-all">
            <input
              type="checkbox"
              checked={allSelected}
              onChange={(event) => setSelected(new Set(event.target.checked ? accounts.map((a) => a.id) : []))}
            />
            Select all sending accounts
          </label>
        )}
        {selection.length > 0 && (
          <div className="selection-bar">
            <span>{`${selection.length} SMTP account(s) selected`}</span>
            <button
              type="button"
              className="button secondary"
              onClick={() => setDialog({ kind: "bulk", ids: selection })}
            >
              Bulk edit
            </button>
            <button
              type="button"
              className="button danger"
              onClick={() => setDialog({ kind: "delete", accounts: accounts.filter((a) => selected.has(a.id)) })}
            >
              Bulk delete
            </button>
          </div>
        )}
        {accounts.length > 0 ? (
          <ul className="account-list">
            {accounts.map((account) => (
              <AccountRow
                key={account.id}
                account={account}
                selected={selected.has(account.id)}
                onSelect={(on) => select(account.id, on)}
                onEdit={() => setDialog({ kind: "account", account })}
                onDelete={() => setDialog({ kind: "delete", accounts: [account] })}
              />
            ))}
          </ul>
        ) : (
          <div className="empty-state">
            <strong>No sending accounts</strong>
            <p>Add and verify an SMTP server before building a campaign.</p>
          </div>
        )}
      </section>
      <aside className="guide-box" aria-label="Google SMTP quick guide">
        <span className="guide-mark" aria-hidden="true">
          G
        </span>
        <div>
          <strong>Google SMTP quick guide</strong>
          <p>
            Use smtp.gmail.com with port 587 and STARTTLS. For a Google account with 2-Step Verification, create an App
            Password and use it instead of the normal password.
          </p>
        </div>
      </aside>
      {dialog?.kind === "account" && <SmtpAccountDialog account={dialog.account} onClose={() => setDialog(null)} />}
      {dialog?.kind === "bulk" && <BulkEditDialog ids={dialog.ids} onClose={() => setDialog(null)} />}
      {dialog?.kind === "delete" && (
        <DeleteDialog
          accounts={dialog.accounts}
          onDeleted={() =>
            setSelected((current) => new Set([...current].filter((id) => !dialog.accounts.some((a) => a.id === id))))
          }
          onClose={() => setDialog(null)}
        />
      )}
    </div>
  );
}
