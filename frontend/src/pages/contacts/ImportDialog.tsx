// The contact import dialog: the chosen file is analysed first and its counts and issues shown; the user picks the
// list, the consent source and what happens to existing contacts and unknown columns, and only then commits.
import { useEffect, useRef, useState } from "react";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { NotUtf8Error, readUtf8File } from "../../platform/utf8File";
import { UserText } from "../../components/UserText";
import { useAction } from "../../components/useAction";
import type { ContactCustomField, ContactImportPreview, EmailList } from "../../platform/types";
import { useReloadBoth } from "../../components/useReloadBoth";
import {
  baseName,
  canCommit,
  commitInput,
  duplicateChoices,
  errorsFoundText,
  fileKind,
  fileSizeText,
  importNotice,
  initialChoices,
  issuesOf,
  noIssuesText,
  previewInput,
  primaryLabel,
  tabLabel,
  unknownFieldChoices,
  withMapping,
  type ImportChoices,
  type Severity,
} from "./importModel";
import { Field } from "../../platform/Field";

type Format = "csv" | "txt";

async function saveTemplate(format: Format) {
  const path = await commands.chooseSaveDestination(
    `quillstone-contact-template.${format}`,
    format,
    format === "csv" ? "CSV file" : "Tab-separated text",
  );
  if (path !== null) await commands.exportContactTemplate(format, path);
}

function IssueTable(props: { preview: ContactImportPreview; tab: Severity; onTab: (tab: Severity) => void }) {
  const shown = issuesOf(props.preview, props.tab);
  const tab = (severity: Severity) => (
    <button
      type="button"
      className={`page-tab${props.tab === severity ? " is-active" : ""}`}
      aria-pressed={props.tab === severity}
      onClick={() => props.onTab(severity)}
    >
      {tabLabel(severity, issuesOf(props.preview, severity).length)}
    </button>
  );
  return (
    <div className="import-issues">
      <div className="page-tabs">
        {tab("error")}
        {tab("warning")}
      </div>
      {shown.length === 0 ? (
        <p>{noIssuesText(props.tab)}</p>
      ) : (
        <div className="table-scroll">
          <table className="data-table">
            <thead>
              <tr>
                <th scope="col">Row</th>
                <th scope="col">Field</th>
                <th scope="col">Issue</th>
              </tr>
            </thead>
            <tbody>
              {shown.map((issue, index) => (
                <tr key={index} className="import-issue">
                  <td>{issue.row}</td>
                  <td>
                    <UserText value={issue.field} />
                  </td>
                  <td>{issue.message}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}

function Choices<T extends string>(props: {
  legend: string;
  name: string;
  value: T;
  options: { value: T; label: string; hint?: string }[];
  onChange: (value: T) => void;
}) {
  return (
    <fieldset className="settings-group import-choices">
      <legend>{props.legend}</legend>
      {props.options.map((option) => (
        <label key={option.value} className="import-choice">
          <input
            type="radio"
            name={props.name}
            checked={props.value === option.value}
            onChange={() => props.onChange(option.value)}
          />
          <span>
            {option.label}
            {option.hint && <small>{option.hint}</small>}
          </span>
        </label>
      ))}
    </fieldset>
  );
}

function MappingRows(props: {
  columns: string[];
  fields: ContactCustomField[];
  mappings: Record<string, string>;
  onMap: (column: string, key: string) => void;
}) {
  const options = [
    { value: "", label: "Reject this field" },
    ...props.fields.filter((field) => !field.archived).map((field) => ({ value: field.key, label: field.label })),
  ];
  return (
    <section className="form-section import-mappings">
      <h3>Map imported fields</h3>
      {props.columns.map((column) => (
        <SelectField
          key={column}
          label={column}
          value={props.mappings[column] ?? ""}
          options={options}
          onChange={(key) => props.onMap(column, key)}
        />
      ))}
    </section>
  );
}

export function ImportDialog(props: {
  file: File;
  lists: EmailList[];
  fields: ContactCustomField[];
  startListId: number;
  onClose: () => void;
}) {
  const shell = useShell();
  const { showError } = shell;
  const reloadBoth = useReloadBoth();
  const filename = baseName(props.file.name);
  const [choices, setChoices] = useState<ImportChoices>(() => initialChoices(props.startListId));
  const [mappings, setMappings] = useState<Record<string, string>>({});
  const [content, setContent] = useState<string | null>(null);
  const [preview, setPreview] = useState<ContactImportPreview | null>(null);
  const [checking, setChecking] = useState(true);
  const { busy: importing, run } = useAction();
  const [tab, setTab] = useState<Severity>("error");
  const latest = useRef(0);

  // A file that is not UTF-8 is refused here, before any preview: nothing of it reaches the program.
  const [notUtf8, setNotUtf8] = useState<string | null>(null);
  useEffect(() => {
    readUtf8File(props.file).then(setContent, (error: unknown) => {
      if (error instanceof NotUtf8Error) setNotUtf8(error.message);
      else showError(error);
    });
  }, [props.file, showError]);

  // Only the latest request's answer is applied; a failure keeps the last preview on screen.
  useEffect(() => {
    if (content === null) return;
    const request = ++latest.current;
    setChecking(true);
    commands
      .previewContactImport(previewInput(choices, filename, content))
      .then(
        (answer) => {
          if (request === latest.current) setPreview(answer);
        },
        (error) => {
          if (request === latest.current) showError(error);
        },
      )
      .finally(() => {
        if (request === latest.current) setChecking(false);
      });
  }, [choices, filename, content, showError]);

  const change = (next: Partial<ImportChoices>) => setChoices((current) => ({ ...current, ...next }));

  // Closing does not stop a running commit: its reload and notice still follow.
  async function commit() {
    if (content === null) return;
    await run(async () => {
      const result = await commands.importContacts(commitInput(choices, filename, content, mappings));
      props.onClose();
      await reloadBoth();
      return importNotice(result);
    });
  }

  const errors = preview === null ? 0 : issuesOf(preview, "error").length;
  const warnings = preview === null ? 0 : issuesOf(preview, "warning").length;
  const ready = canCommit({ importing, checking, preview, consentSource: choices.consentSource });
  const template = (format: Format) => () => void saveTemplate(format).catch(() => undefined);

  return (
    <Modal
      wide
      title="Import contacts"
      description="Review the file and resolve issues before anything is saved."
      onClose={props.onClose}
      actions={
        <>
          <button type="button" className="button secondary" onClick={props.onClose}>
            Cancel
          </button>
          <button type="button" className="button primary" disabled={!ready} onClick={() => void commit()}>
            {primaryLabel(importing, preview)}
          </button>
        </>
      }
    >
      <div className="import-dialog">
        <div className="panel-actions">
          <button type="button" className="button secondary" onClick={template("csv")}>
            Download CSV template
          </button>
          <button type="button" className="button secondary" onClick={template("txt")}>
            Download TXT template
          </button>
        </div>
        <div className="form-grid">
          <SelectField
            label="Email list *"
            value={String(choices.listId)}
            options={props.lists.map((list) => ({ value: String(list.id), label: list.name }))}
            onChange={(value) => change({ listId: Number(value) })}
          />
          <Field label="Consent source *">
            {(control) => (
              <input
                {...control}
                type="text"
                value={choices.consentSource}
                onChange={(event) => change({ consentSource: event.target.value })}
              />
            )}
          </Field>
        </div>
        <p className="import-file">
          <UserText className="strong" value={filename} /> <span>{fileSizeText(props.file.size)}</span>{" "}
          <span>{fileKind(filename)}</span>
        </p>
        {notUtf8 !== null ? (
          <div className="warning-box warning-box--error import-unreadable" role="alert">
            <span className="warning-mark" aria-hidden="true">
              !
            </span>
            <strong>{notUtf8}</strong>
          </div>
        ) : checking || preview === null ? (
          <p className="import-checking">Checking the import file…</p>
        ) : (
          <div className="counter-grid import-counts">
            {[
              { label: "Total rows", value: preview.totalRows },
              { label: "Ready", value: preview.readyRows },
              { label: "Errors", value: errors },
              { label: "Warnings", value: warnings },
            ].map((count) => (
              <div key={count.label} className="counter-card">
                <span className="counter-value">{count.value}</span>
                <span className="counter-label">{count.label}</span>
              </div>
            ))}
          </div>
        )}
        {/* The choices stay put while a new preview is checked, so a click never makes them jump away. */}
        {preview !== null && (
          <>
            {!checking && errors + warnings > 0 && <IssueTable preview={preview} tab={tab} onTab={setTab} />}
            <Choices
              legend="If a contact already exists"
              name="duplicate-action"
              value={choices.duplicateAction}
              options={duplicateChoices}
              onChange={(duplicateAction) => change({ duplicateAction })}
            />
            <Choices
              legend="If the file contains unknown fields"
              name="unknown-field-action"
              value={choices.unknownFieldAction}
              options={unknownFieldChoices}
              onChange={(unknownFieldAction) => change({ unknownFieldAction })}
            />
            {choices.unknownFieldAction === "map" && preview.unknownFields.length > 0 && (
              <MappingRows
                columns={preview.unknownFields}
                fields={props.fields}
                mappings={mappings}
                onMap={(column, key) => setMappings((current) => withMapping(current, column, key))}
              />
            )}
            {errors > 0 && (
              <div className="warning-box" role="status">
                <div>
                  <strong>{errorsFoundText(errors)}</strong>
                  <small>
                    You may continue. Rows with missing or invalid email addresses will be saved as incomplete and
                    excluded from campaigns until corrected.
                  </small>
                </div>
              </div>
            )}
          </>
        )}
      </div>
    </Modal>
  );
}
