// The custom-field manager ("Variables"): the definitions in a rail by tab, and an editor that adds a new one or
// changes, archives, restores or deletes the chosen one. Every change re-reads the definitions.
import { useCallback, useEffect, useId, useState } from "react";
import { SelectField } from "../../components/SelectField";
import { Icon, LineIcon } from "../../components/Icon";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { Modal } from "../../platform/Modal";
import { UserText } from "../../components/UserText";
import { useAction } from "../../components/useAction";
import { useShell } from "../../platform/ShellContext";
import type { ContactCustomField } from "../../platform/types";
import {
  canSaveField,
  emptyFieldForm,
  fieldsOfTab,
  fieldTypes,
  formOf,
  hasChoices,
  saveInput,
  typedKey,
  typeLabel,
  withLabel,
  type FieldForm,
} from "./customFieldsModel";
import { Field } from "../../platform/Field";

const plusIcon = "M12 5v14M5 12h14";
const archiveIcon = "M3 4h18v4H3zM5 8v12h14V8M10 12h4";

const confirmDelete = "Permanently delete “{{name}}” and its values from every contact? This cannot be undone.";

export function CustomFieldsDialog(props: { language: string; onClose: () => void; onChange: () => Promise<void> }) {
  const { onChange } = props;
  const { showError } = useShell();
  const { busy: saving, run } = useAction();
  // Archiving and deleting are not shown as saving, and a confirmation may wait meanwhile.
  const changing = useAction();
  const [fields, setFields] = useState<ContactCustomField[]>([]);
  const [archivedTab, setArchivedTab] = useState(false);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [form, setForm] = useState<FieldForm>(emptyFieldForm);
  const keyId = useId();
  const selected = fields.find((field) => field.id === selectedId) ?? null;
  const adding = selected === null;

  const load = useCallback(async () => {
    const loaded = await commands.listContactCustomFields(true);
    setFields(loaded);
    setSelectedId((current) => (loaded.some((field) => field.id === current) ? current : null));
  }, []);

  useEffect(() => {
    load().catch(showError);
  }, [load, showError]);

  const reset = () => {
    setSelectedId(null);
    setForm(emptyFieldForm());
  };
  const choose = (field: ContactCustomField) => {
    setSelectedId(field.id);
    setForm(formOf(field));
  };
  const setOption = (index: number, value: string) =>
    setForm((current) => ({ ...current, options: current.options.map((o, i) => (i === index ? value : o)) }));

  // After a change the dialog and the page read again together; the editor then adds a new definition.
  async function change(action: () => Promise<unknown>) {
    await action();
    await Promise.all([load(), onChange()]);
    reset();
  }

  const save = () => run(() => change(() => commands.saveContactCustomField(saveInput(form, selectedId))));

  const archive = (field: ContactCustomField) =>
    changing.run(() => change(() => commands.setContactCustomFieldArchived(field.id, !field.archived)));

  const remove = (field: ContactCustomField) => {
    const question = translateText(confirmDelete, props.language).replace("{{name}}", field.label);
    return changing.run(async () => {
      if (await commands.confirmMessage(question)) await change(() => commands.deleteContactCustomField(field.id));
    });
  };

  const shown = fieldsOfTab(fields, archivedTab);
  const tab = (archived: boolean, label: string) => (
    <button
      type="button"
      className={`page-tab${archivedTab === archived ? " is-active" : ""}`}
      aria-pressed={archivedTab === archived}
      onClick={() => setArchivedTab(archived)}
    >
      {label}
    </button>
  );

  return (
    <Modal wide title="Manage Variable" onClose={props.onClose}>
      <div className="variables-layout">
        <div className="variables-rail">
          <div className="page-tabs">
            {tab(false, "Active Variables")}
            {tab(true, "Archived")}
          </div>
          <ul className="variables-list">
            {shown.map((field) => (
              <li key={field.id}>
                <button
                  type="button"
                  className={`variable-entry${field.id === selectedId ? " is-active" : ""}`}
                  aria-current={field.id === selectedId ? "true" : undefined}
                  onClick={() => choose(field)}
                >
                  <UserText className="strong" value={field.label} />
                  <small>
                    <UserText value={field.key} />
                    {" · "}
                    <span>{typeLabel(field.fieldType)}</span>
                  </small>
                </button>
              </li>
            ))}
          </ul>
          {shown.length === 0 && (
            <p className="field-note">
              {archivedTab ? "No archived custom Variables." : "No active custom Variables."}
            </p>
          )}
          <button type="button" className="button secondary" onClick={reset}>
            <LineIcon path={plusIcon} />
            Add Variable
          </button>
        </div>
        <form
          className="variables-editor"
          onSubmit={(event) => {
            event.preventDefault();
            if (canSaveField(form, saving)) void save();
          }}
        >
          <h3>{adding ? "Add custom Variable" : "Edit Variable"}</h3>
          <Field label="Variable Label *">
            {(control) => (
              <input
                {...control}
                value={form.label}
                placeholder="e.g. Customer Reference"
                autoComplete="off"
                onChange={(event) => setForm((current) => withLabel(current, event.target.value, adding))}
              />
            )}
          </Field>
          <div className="field">
            <label htmlFor={keyId}>Variable Key *</label>
            <input
              id={keyId}
              value={form.key}
              placeholder="e.g. customer_reference"
              autoComplete="off"
              disabled={!adding}
              aria-describedby={`${keyId}-note`}
              onChange={(event) => setForm((current) => ({ ...current, key: typedKey(event.target.value) }))}
            />
            <small className="field-note" id={`${keyId}-note`}>
              Used by imports and personalization. It cannot change after creation.
            </small>
          </div>
          <SelectField
            label="Variable Type *"
            value={form.fieldType}
            options={fieldTypes}
            onChange={(fieldType) => setForm((current) => ({ ...current, fieldType }))}
          />
          {hasChoices(form.fieldType) && (
            <fieldset className="variable-choices">
              <legend>Choices *</legend>
              {form.options.map((option, index) => (
                <div className="custom-row" key={index}>
                  <input
                    aria-label={`Choice ${index + 1}`}
                    value={option}
                    autoComplete="off"
                    onChange={(event) => setOption(index, event.target.value)}
                  />
                  <button
                    type="button"
                    className="icon-button"
                    aria-label="Remove choice"
                    title="Remove choice"
                    onClick={() =>
                      setForm((current) => ({ ...current, options: current.options.filter((_, i) => i !== index) }))
                    }
                  >
                    <Icon name="trash" />
                  </button>
                </div>
              ))}
              <button
                type="button"
                className="button secondary"
                onClick={() => setForm((current) => ({ ...current, options: [...current.options, ""] }))}
              >
                <LineIcon path={plusIcon} />
                Add choice
              </button>
            </fieldset>
          )}
          <div className="modal-actions">
            {selected && (
              <>
                <button type="button" className="button secondary" onClick={() => void archive(selected)}>
                  <LineIcon path={archiveIcon} />
                  {selected.archived ? "Restore Variable" : "Archive Variable"}
                </button>
                <button type="button" className="button danger" onClick={() => void remove(selected)}>
                  <Icon name="trash" />
                  Delete permanently
                </button>
              </>
            )}
            <button type="button" className="button secondary" onClick={props.onClose}>
              Cancel
            </button>
            <button type="submit" className="button primary" disabled={!canSaveField(form, saving)}>
              {saving ? "Saving…" : "Save Variable"}
            </button>
          </div>
        </form>
      </div>
    </Modal>
  );
}
