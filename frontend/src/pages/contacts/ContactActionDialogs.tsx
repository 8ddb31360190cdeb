// The dialogs of the page's bulk actions: modify the selected contacts together, confirm a deletion, review the
// archived contacts, and create an email list.
import { useCallback, useEffect, useId, useState } from "react";
import { useAction } from "../../components/useAction";
import { useReloadBoth } from "../../components/useReloadBoth";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { BulkUpdateContactsInput, Contact } from "../../platform/types";
import { bulkCountries } from "./choices";
import { countText, customRowsObject, type CustomRow } from "./contactsModel";
import { Icon } from "../../components/Icon";
import { Field } from "../../platform/Field";

function CheckedText(props: {
  label: string;
  checked: boolean;
  value: string;
  onCheck: (on: boolean) => void;
  onChange: (value: string) => void;
  list?: string;
  onBlur?: () => void;
}) {
  const id = useId();
  return (
    <div className="bulk-field">
      <label className="check-row">
        <input type="checkbox" checked={props.checked} onChange={(event) => props.onCheck(event.target.checked)} />
        <span>{props.label}</span>
      </label>
      <input
        id={id}
        aria-label={props.label}
        type="text"
        autoComplete="off"
        list={props.list}
        disabled={!props.checked}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
        onBlur={props.onBlur}
      />
    </div>
  );
}

export function BulkEditDialog(props: { ids: number[]; onClose: () => void }) {
  const reload = useReloadBoth();
  const countryList = useId();
  const [checked, setChecked] = useState({ country: false, purpose: false, consentSource: false, custom: false });
  const [country, setCountry] = useState("");
  const [purpose, setPurpose] = useState("");
  const [consentSource, setConsentSource] = useState("");
  const [rows, setRows] = useState<CustomRow[]>([{ key: "", value: "" }]);
  const { busy, run } = useAction();
  const count = props.ids.length;
  const customObject = customRowsObject(rows);
  const ready =
    checked.country ||
    checked.purpose ||
    checked.consentSource ||
    (checked.custom && Object.keys(customObject).length > 0);

  async function update() {
    const input: BulkUpdateContactsInput = { contactIds: props.ids };
    if (checked.country) {
      // The code goes with the name, so that a changed country never keeps the old country's code.
      input.country = country;
      input.countryCode = bulkCountries.find((entry) => entry.name === country)?.code ?? "";
    }
    if (checked.purpose) input.purpose = purpose;
    if (checked.consentSource) input.consentSource = consentSource;
    if (checked.custom) input.customFields = customObject;
    await run(async () => {
      const updated = await commands.bulkUpdateContacts(input);
      props.onClose();
      await reload();
      return countText(updated, "{{count}} contacts updated.", "{{count}} contact updated.");
    });
  }

  const check = (name: keyof typeof checked) => (on: boolean) => setChecked((c) => ({ ...c, [name]: on }));
  const setRow = (index: number, patch: Partial<CustomRow>) =>
    setRows((current) => current.map((row, i) => (i === index ? { ...row, ...patch } : row)));

  return (
    <Modal
      title="Modify selected contacts"
      description={countText(
        count,
        "Apply the same information to {{count}} selected contacts. Unchecked fields remain unchanged.",
        "Apply the same information to {{count}} selected contact. Unchecked fields remain unchanged.",
      )}
      onClose={props.onClose}
    >
      <div className="bulk-form">
        <CheckedText
          label="Country"
          checked={checked.country}
          value={country}
          list={countryList}
          onCheck={check("country")}
          onChange={setCountry}
          onBlur={() => {
            if (!bulkCountries.some((entry) => entry.name === country)) setCountry("");
          }}
        />
        <datalist id={countryList}>
          {bulkCountries.map((entry) => (
            <option key={entry.code} value={entry.name} />
          ))}
        </datalist>
        <CheckedText
          label="Purpose"
          checked={checked.purpose}
          value={purpose}
          onCheck={check("purpose")}
          onChange={setPurpose}
        />
        <CheckedText
          label="Consent source"
          checked={checked.consentSource}
          value={consentSource}
          onCheck={check("consentSource")}
          onChange={setConsentSource}
        />
        <div className="bulk-field">
          <div className="bulk-custom-head">
            <label className="check-row">
              <input
                type="checkbox"
                aria-label="Custom personalization"
                checked={checked.custom}
                onChange={(event) => check("custom")(event.target.checked)}
              />
              <span>Custom personalization</span>
            </label>
            <button
              type="button"
              className="button secondary"
              disabled={!checked.custom}
              onClick={() => setRows((current) => [...current, { key: "", value: "" }])}
            >
              Add value
            </button>
          </div>
          {checked.custom && (
            <>
              {rows.length === 0 && <p className="field-note">No custom values yet.</p>}
              {rows.map((row, index) => (
                <div className="custom-row" key={index}>
                  <input
                    type="text"
                    aria-label="field_name"
                    placeholder="field_name"
                    value={row.key}
                    onChange={(event) => setRow(index, { key: event.target.value })}
                  />
                  <input
                    type="text"
                    aria-label="Personalized value"
                    placeholder="Personalized value"
                    value={row.value}
                    onChange={(event) => setRow(index, { value: event.target.value })}
                  />
                  <button
                    type="button"
                    className="icon-button"
                    aria-label="Remove custom value"
                    title="Remove custom value"
                    onClick={() => setRows((current) => current.filter((_, i) => i !== index))}
                  >
                    <Icon name="close" />
                  </button>
                </div>
              ))}
              <small className="field-note">
                Existing keys are updated and new keys are added to every selected contact.
              </small>
            </>
          )}
        </div>
      </div>
      <div className="modal-actions">
        <button type="button" className="button secondary" onClick={props.onClose}>
          Cancel
        </button>
        <button type="button" className="button primary" disabled={busy || !ready} onClick={update}>
          {countText(count, "Update {{count}} contacts", "Update {{count}} contact")}
        </button>
      </div>
    </Modal>
  );
}

export function DeleteContactsDialog(props: { ids: number[]; onClose: () => void }) {
  const reload = useReloadBoth();
  const { busy, run } = useAction();
  async function remove() {
    await run(async () => {
      const deleted = await commands.deleteContacts(props.ids);
      props.onClose();
      await reload();
      return countText(deleted, "{{count}} contacts deleted.", "{{count}} contact deleted.");
    });
  }
  return (
    <Modal
      title={countText(props.ids.length, "Delete {{count}} contacts?", "Delete {{count}} contact?")}
      description="Deleted contacts are removed from every email list and will not receive queued or future messages."
      onClose={props.onClose}
    >
      <div className="confirm-body">
        <div className="warning-box warning-box--error" role="alert">
          <span className="warning-mark" aria-hidden="true">
            !
          </span>
          <div>
            <strong>Confirm contact deletion</strong>
            <small>Historical completed-delivery records remain available in campaign reports.</small>
          </div>
        </div>
        <div className="modal-actions">
          <button type="button" className="button secondary" disabled={busy} onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="button danger" disabled={busy} onClick={remove}>
            Delete contacts
          </button>
        </div>
      </div>
    </Modal>
  );
}

const dash = (text: string) => (text === "" ? "—" : text);

export function ArchivedContactsDialog(props: { onDelete: (ids: number[]) => void; onClose: () => void }) {
  const shell = useShell();
  const reload = useReloadBoth();
  const listId = shell.selectedListId;
  const showError = shell.showError;
  const [contacts, setContacts] = useState<Contact[] | null>(null);
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const { busy: restoring, run } = useAction();

  const load = useCallback(async () => {
    setContacts(null);
    try {
      const loaded = await commands.listArchivedContacts(listId);
      setContacts(loaded);
      setSelected((current) => new Set([...current].filter((id) => loaded.some((c) => c.id === id))));
    } catch (error) {
      setContacts([]);
      showError(error);
    }
  }, [listId, showError]);

  useEffect(() => {
    void load();
  }, [load]);

  const restore = (ids: number[]) =>
    run(async () => {
      const restored = await commands.setContactsArchived(ids, false);
      await reload();
      // The list reads again before the buttons come back, so that they never act on contacts already restored.
      await load();
      return countText(restored, "{{count}} contacts restored.", "{{count}} contact restored.");
    });

  const rows = contacts ?? [];
  const allSelected = rows.length > 0 && rows.every((c) => selected.has(c.id));
  const chosen = [...selected];
  const toggle = (id: number, on: boolean) =>
    setSelected((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  return (
    <Modal
      wide
      title="Archived contacts"
      description="Archived contacts are retained but excluded from campaigns. Restore them when they should become active again."
      onClose={props.onClose}
    >
      {chosen.length > 0 && (
        <div className="selection-bar">
          <span>{`${chosen.length} selected`}</span>
          <button type="button" className="button secondary" disabled={restoring} onClick={() => restore(chosen)}>
            Restore
          </button>
          <button type="button" className="button danger" disabled={restoring} onClick={() => props.onDelete(chosen)}>
            Delete permanently
          </button>
        </div>
      )}
      <div className="table-scroll">
        <table className="data-table archived-table">
          <thead>
            <tr>
              <th scope="col">
                <input
                  type="checkbox"
                  aria-label="Select all archived contacts"
                  checked={allSelected}
                  onChange={() => setSelected(new Set(allSelected ? [] : rows.map((c) => c.id)))}
                />
              </th>
              <th scope="col">First name</th>
              <th scope="col">Last name</th>
              <th scope="col">Email</th>
              <th scope="col">Actions</th>
            </tr>
          </thead>
          <tbody>
            {contacts === null ? (
              <tr>
                <td colSpan={5}>Loading archived contacts…</td>
              </tr>
            ) : rows.length === 0 ? (
              <tr>
                <td colSpan={5}>No archived contacts.</td>
              </tr>
            ) : (
              rows.map((contact) => (
                <tr key={contact.id} className="archived-row">
                  <td>
                    <input
                      type="checkbox"
                      aria-label={`Select ${contact.displayName || contact.email || `contact ${contact.id}`}`}
                      checked={selected.has(contact.id)}
                      onChange={(event) => toggle(contact.id, event.target.checked)}
                    />
                  </td>
                  <td>
                    <UserText value={dash(contact.firstName)} />
                  </td>
                  <td>
                    <UserText value={dash(contact.lastName)} />
                  </td>
                  <td>{contact.email === "" ? "Missing email" : <UserText value={contact.email} />}</td>
                  <td>
                    <div className="row-actions">
                      <button
                        type="button"
                        className="icon-button"
                        title="Restore contact"
                        aria-label="Restore contact"
                        disabled={restoring}
                        onClick={() => restore([contact.id])}
                      >
                        <Icon name="undo" />
                      </button>
                      <button
                        type="button"
                        className="icon-button danger"
                        title="Delete contact permanently"
                        aria-label="Delete contact permanently"
                        disabled={restoring}
                        onClick={() => props.onDelete([contact.id])}
                      >
                        <Icon name="trash" />
                      </button>
                    </div>
                  </td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
      <div className="modal-actions">
        <button type="button" className="button secondary" onClick={props.onClose}>
          Close
        </button>
      </div>
    </Modal>
  );
}

export function NewListDialog(props: { onClose: () => void }) {
  const shell = useShell();
  const [name, setName] = useState("");
  const [purpose, setPurpose] = useState("");
  const { busy, run } = useAction();
  async function create() {
    await run(async () => {
      await commands.createEmailList(name, purpose);
      props.onClose();
      await shell.reloadSharedData();
      return "Email list created.";
    });
  }
  return (
    <Modal
      title="Create an email list"
      description="Group consented contacts by country, product, purpose, or campaign need."
      onClose={props.onClose}
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          void create();
        }}
      >
        <Field label="List name">
          {(control) => (
            <input
              {...control}
              value={name}
              placeholder="Product updates"
              onChange={(event) => setName(event.target.value)}
            />
          )}
        </Field>
        <Field label="Purpose">
          {(control) => (
            <input
              {...control}
              value={purpose}
              placeholder="Customer announcements"
              onChange={(event) => setPurpose(event.target.value)}
            />
          )}
        </Field>
        <div className="modal-actions">
          <button type="submit" className="button primary" disabled={busy}>
            Create list
          </button>
        </div>
      </form>
    </Modal>
  );
}
