// The Contacts page: the email lists in a rail, and the contacts of the chosen list with search, filters,
// columns, paging, selection and the bulk actions. Everything but the loads works in memory on the loaded rows.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { Icon } from "../../components/Icon";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { Contact, ContactCustomField } from "../../platform/types";
import { ArchivedContactsDialog, BulkEditDialog, DeleteContactsDialog, NewListDialog } from "./ContactActionDialogs";
import { useReloadBoth } from "../../components/useReloadBoth";
import { ContactDialog } from "./ContactDialog";
import { CustomFieldsDialog } from "./CustomFieldsDialog";
import { useContactDrag } from "./contactDrag";
import { ExportControls } from "./ExportControls";
import { ImportDialog } from "./ImportDialog";
import { startingListId } from "./importModel";
import { ListRail, MoveMenu } from "./ListRail";
import { useSuppressionActions } from "./suppressionActions";
import {
  addFilter,
  columnLabel,
  columnsStorageKey,
  consentLabel,
  contactLabel,
  contactStatus,
  countText,
  customValues,
  defaultColumns,
  fieldValue,
  pageCount,
  pageRange,
  railStorageKey,
  readColumns,
  shownPage,
  standardColumns,
  valueText,
  visibleContacts,
  type Filter,
} from "./contactsModel";
import { FileButton } from "../../components/FileButton";
import "./ContactsPage.css";
import { Field } from "../../platform/Field";

type OpenDialog =
  | { kind: "contact"; contact: Contact | null }
  | { kind: "bulk"; ids: number[] }
  | { kind: "delete"; ids: number[] }
  | { kind: "archived" }
  | { kind: "newList" }
  | { kind: "variables" }
  | { kind: "import"; file: File }
  | null;

const noListSentence = "Create a contact list before adding or importing contacts.";
const statusLabel = (status: string) => (status === "complete" ? "Complete" : "Incomplete");

function readStorage(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeStorage(key: string, value: string) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage refused (private mode, quota): the choice lasts this session only.
  }
}

function Cell(props: { contact: Contact; column: string; showDisplayName: boolean; language: string }) {
  const { contact, column } = props;
  if (column.startsWith("custom.")) {
    const value = customValues(contact)[column.slice("custom.".length)];
    return <UserText value={value === undefined || value === null ? "—" : valueText(value)} />;
  }
  if (column === "email") {
    return (
      <span className="contact-email">
        {contact.email === "" ? <strong>Missing email</strong> : <UserText className="strong" value={contact.email} />}
        {props.showDisplayName && contact.displayName !== "" && (
          <small>
            <UserText value={contact.displayName} />
          </small>
        )}
      </span>
    );
  }
  if (column === "consent") return <span>{consentLabel(contact.consent)}</span>;
  if (column === "createdAt") {
    const date = new Date(`${contact.createdAt.replace(" ", "T")}Z`);
    const text = Number.isNaN(date.getTime()) ? contact.createdAt : date.toLocaleDateString(props.language);
    return <UserText value={text} />;
  }
  const text = valueText(fieldValue(contact, column));
  return <UserText value={text === "" ? "—" : text} />;
}

function SuppressionToggle(props: { suppressed: boolean; onToggle: (suppress: boolean) => void }) {
  const label = props.suppressed ? "Remove from suppression list" : "Add to suppression list";
  return (
    <button
      type="button"
      className={`icon-button suppression-toggle${props.suppressed ? " is-active" : ""}`}
      title={label}
      aria-label={label}
      onClick={() => props.onToggle(!props.suppressed)}
    >
      <Icon name="suppression" />
    </button>
  );
}

function FilterPopover(props: { fields: ContactCustomField[]; onAdd: (filter: Filter) => void }) {
  const [field, setField] = useState("country");
  const [value, setValue] = useState("");
  const options = [
    { value: "status", label: "Status" },
    ...standardColumns
      .filter((column) => column.key !== "createdAt" && column.key !== "verificationStatus")
      .map((column) => ({ value: column.key, label: column.label })),
    ...props.fields.map((f) => ({ value: `custom.${f.key}`, label: f.label })),
  ];
  return (
    <div className="popover" role="group" aria-label="Filter">
      <SelectField
        label="Field"
        value={field}
        options={options}
        onChange={(next) => {
          setField(next);
          setValue("");
        }}
      />
      {field === "status" ? (
        <SelectField
          label="Value"
          value={value}
          options={[
            { value: "", label: "Select status" },
            { value: "complete", label: "Complete" },
            { value: "incomplete", label: "Incomplete" },
          ]}
          onChange={setValue}
        />
      ) : (
        <Field label="Contains">
          {(control) => (
            <input {...control} type="text" value={value} onChange={(event) => setValue(event.target.value)} />
          )}
        </Field>
      )}
      <button
        type="button"
        className="button primary"
        disabled={value.trim() === ""}
        onClick={() => {
          props.onAdd({ field, value });
          setValue("");
        }}
      >
        Add filter
      </button>
    </div>
  );
}

function ColumnsPopover(props: { fields: ContactCustomField[]; columns: string[]; onChange: (c: string[]) => void }) {
  const toggle = (key: string, on: boolean) =>
    props.onChange(on ? [...props.columns.filter((c) => c !== key), key] : props.columns.filter((c) => c !== key));
  const box = (key: string, label: string, mark: string | null, userNamed: boolean) => (
    <label key={key} className="check-row">
      <input type="checkbox" checked={props.columns.includes(key)} onChange={(e) => toggle(key, e.target.checked)} />
      <span>{userNamed ? <UserText value={label} /> : label}</span>
      {mark && <small className="column-mark">{mark}</small>}
    </label>
  );
  return (
    <div className="popover columns-popover" role="group" aria-label="Table columns">
      <strong>Table columns</strong>
      {standardColumns.map((column) =>
        box(column.key, column.label, defaultColumns.includes(column.key) ? "Default" : null, false),
      )}
      {props.fields.map((field) => box(`custom.${field.key}`, field.label, "Custom", true))}
      <button type="button" className="button secondary" onClick={() => props.onChange([...defaultColumns])}>
        Reset defaults
      </button>
    </div>
  );
}

const narrowPageWidth = 1100;

export function ContactsPage() {
  const shell = useShell();
  const reloadBoth = useReloadBoth();
  const suppression = useSuppressionActions();
  const contacts = shell.contacts;
  const lists = shell.data.emailLists;
  const [allFields, setAllFields] = useState<ContactCustomField[]>([]);
  const [search, setSearch] = useState("");
  const [filters, setFilters] = useState<Filter[]>([]);
  const [selected, setSelected] = useState<Set<number>>(() => new Set());
  const [page, setPage] = useState(1);
  const [popover, setPopover] = useState<"filter" | "columns" | "move" | null>(null);
  // A narrow window starts with the rail collapsed, so that the table keeps its columns in view.
  const [collapsed, setCollapsed] = useState(
    () => readStorage(railStorageKey) === "true" || window.innerWidth <= narrowPageWidth,
  );
  const [columns, setColumns] = useState(() => readColumns(readStorage(columnsStorageKey)));
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const newListCounter = useRef(shell.counters.newList);
  const activeFields = allFields.filter((field) => !field.archived);

  const loadFields = useCallback(async () => {
    setAllFields(await commands.listContactCustomFields(true));
  }, []);
  useEffect(() => {
    loadFields().catch(shell.showError);
  }, [loadFields, shell.showError]);
  // A change of the definitions shows in the columns, the filters, the shared data and the contacts' values.
  const fieldsChanged = useCallback(async () => {
    await loadFields();
    await reloadBoth();
  }, [loadFields, reloadBoth]);

  // The header's primary button asks for a new list through a counter.
  useEffect(() => {
    if (shell.counters.newList === newListCounter.current) return;
    newListCounter.current = shell.counters.newList;
    setDialog({ kind: "newList" });
  }, [shell.counters.newList]);

  // Contacts that a load no longer lists leave the selection.
  useEffect(() => {
    setSelected((current) => {
      const kept = [...current].filter((id) => contacts.some((contact) => contact.id === id));
      return kept.length === current.size ? current : new Set(kept);
    });
  }, [contacts]);

  const visible = useMemo(() => visibleContacts(contacts, search, filters), [contacts, search, filters]);
  const shown = shownPage(page, visible.length);
  const pages = pageCount(visible.length);
  const range = pageRange(page, visible.length);
  const pageRows = visible.slice(range.first - 1, range.last);
  const allPageSelected = pageRows.length > 0 && pageRows.every((contact) => selected.has(contact.id));
  const selection = [...selected];

  const changeColumns = (next: string[]) => {
    setColumns(next);
    writeStorage(columnsStorageKey, JSON.stringify(next));
  };
  const applyFilter = (filter: Filter) => {
    setFilters((current) => addFilter(current, filter));
    setPopover(null);
    setPage(1);
  };
  const toggle = (id: number, on: boolean) =>
    setSelected((current) => {
      const next = new Set(current);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });

  async function archive(ids: number[]) {
    try {
      const archived = await commands.setContactsArchived(ids, true);
      await reloadBoth();
      shell.showNotice(countText(archived, "{{count}} contacts archived.", "{{count}} contact archived."));
    } catch (error) {
      shell.showError(error);
    }
  }

  // From the menu or a drop; the answer counts the contacts moved, which may be fewer than were chosen.
  async function move(ids: number[], listId: number) {
    const list = lists.find((l) => l.id === listId);
    if (!list) return;
    try {
      const moved = await commands.moveContactsToList(ids, listId);
      await reloadBoth();
      shell.showNotice(
        countText(moved, "{{count}} contacts moved to {{list}}.", "{{count}} contact moved to {{list}}.").replace(
          "{{list}}",
          list.name,
        ),
      );
      setSelected(new Set());
    } catch (error) {
      shell.showError(error);
    }
  }

  const allContactsView = shell.selectedListId === null;
  const drag = useContactDrag({ selected, select: setSelected, drop: (ids, listId) => void move(ids, listId) });

  const filterLabel = (filter: Filter) => (filter.field === "status" ? "Status" : columnLabel(filter.field, allFields));

  return (
    <div className="contacts-page">
      <ListRail
        lists={lists}
        total={shell.contactCount}
        activeId={shell.selectedListId}
        collapsed={collapsed}
        dropTarget={drag.target}
        onToggle={() =>
          setCollapsed((current) => {
            writeStorage(railStorageKey, String(!current));
            return !current;
          })
        }
        onChoose={(id) => {
          shell.setSelectedListId(id);
          setPage(1);
        }}
      />
      <section className="panel contacts-panel">
        <div className="contacts-toolbar">
          {/* The hidden copy of the placeholder, translated like any text, keeps the box as wide as it. */}
          <span className="contacts-search">
            <input
              type="search"
              aria-label="Search first name, last name, display name or email"
              placeholder="Search first name, last name, display name or email"
              value={search}
              onChange={(event) => {
                setSearch(event.target.value);
                setPage(1);
              }}
            />
            <span className="contacts-search-sizer" aria-hidden="true">
              Search first name, last name, display name or email
            </span>
          </span>
          <div className="popover-anchor">
            <button
              type="button"
              className="button secondary"
              aria-expanded={popover === "filter"}
              onClick={() => setPopover(popover === "filter" ? null : "filter")}
            >
              Filter
            </button>
            {popover === "filter" && <FilterPopover fields={activeFields} onAdd={applyFilter} />}
          </div>
          <div className="popover-anchor">
            <button
              type="button"
              className="button secondary"
              aria-expanded={popover === "columns"}
              onClick={() => setPopover(popover === "columns" ? null : "columns")}
            >
              Columns
            </button>
            {popover === "columns" && (
              <ColumnsPopover fields={activeFields} columns={columns} onChange={changeColumns} />
            )}
          </div>
          <ExportControls />
          <FileButton
            accept=".csv,.txt,text/csv,text/plain"
            onFiles={([file]) => {
              if (lists.length === 0) shell.showError(noListSentence);
              else setDialog({ kind: "import", file });
            }}
          >
            Import CSV/TXT
          </FileButton>
          <button type="button" className="button secondary" onClick={() => setDialog({ kind: "variables" })}>
            <Icon name="settings" />
            Manage Variable
          </button>
          <button type="button" className="button secondary" onClick={() => setDialog({ kind: "archived" })}>
            Archived contacts
          </button>
          <button
            type="button"
            className="button primary"
            onClick={() =>
              lists.length === 0 ? shell.showError(noListSentence) : setDialog({ kind: "contact", contact: null })
            }
          >
            Add contact
          </button>
        </div>
        {filters.length > 0 && (
          <div className="active-filters">
            {filters.map((filter, index) => (
              <button
                key={index}
                type="button"
                className="filter-chip"
                onClick={() => setFilters((current) => current.filter((_, i) => i !== index))}
              >
                {filter.field.startsWith("custom.") ? (
                  <UserText value={filterLabel(filter)} />
                ) : (
                  <span>{filterLabel(filter)}</span>
                )}
                {": "}
                {filter.field === "status" ? statusLabel(filter.value) : <UserText value={filter.value} />}
              </button>
            ))}
            <button type="button" className="text-button" onClick={() => setFilters([])}>
              Clear all
            </button>
          </div>
        )}
        <div className="count-line">
          <span>
            {countText(visible.length, "{{count}} contacts", "{{count}} contact").replace(
              String(visible.length),
              visible.length.toLocaleString(),
            )}
          </span>
          <span>
            {filters.length > 0
              ? countText(filters.length, "{{count}} active filters", "{{count}} active filter")
              : "Required fields shown by default"}
          </span>
        </div>
        {selection.length > 0 && (
          <div className="selection-bar">
            <span>{`${selection.length} selected`}</span>
            <button
              type="button"
              className="button secondary"
              onClick={() => setDialog({ kind: "bulk", ids: selection })}
            >
              Modify
            </button>
            {allContactsView && lists.length > 0 && (
              <div className="popover-anchor">
                <button
                  type="button"
                  className="button secondary"
                  aria-expanded={popover === "move"}
                  onClick={() => setPopover(popover === "move" ? null : "move")}
                >
                  Move to email list
                </button>
                {popover === "move" && (
                  <MoveMenu
                    lists={lists}
                    onChoose={(list) => {
                      setPopover(null);
                      void move(selection, list.id);
                    }}
                  />
                )}
              </div>
            )}
            <button
              type="button"
              className="button secondary"
              onClick={() =>
                void suppression.suppress(
                  contacts.filter((contact) => selected.has(contact.id)).map((contact) => contact.email),
                )
              }
            >
              Suppress
            </button>
            <button
              type="button"
              className="button secondary"
              onClick={() => {
                setSelected(new Set());
                void archive(selection);
              }}
            >
              Archive
            </button>
            <button
              type="button"
              className="button danger"
              onClick={() => setDialog({ kind: "delete", ids: selection })}
            >
              Delete
            </button>
          </div>
        )}
        <div className="table-scroll">
          <table className="data-table contacts-table">
            <thead>
              <tr>
                <th scope="col">
                  <input
                    type="checkbox"
                    aria-label="Select all visible contacts"
                    checked={allPageSelected}
                    disabled={pageRows.length === 0}
                    onChange={() =>
                      setSelected((current) => {
                        const next = new Set(current);
                        for (const contact of pageRows) {
                          if (allPageSelected) next.delete(contact.id);
                          else next.add(contact.id);
                        }
                        return next;
                      })
                    }
                  />
                </th>
                {columns.map((column) => (
                  <th scope="col" key={column}>
                    {column.startsWith("custom.") ? (
                      <UserText value={columnLabel(column, allFields)} />
                    ) : (
                      columnLabel(column, allFields)
                    )}
                  </th>
                ))}
                <th scope="col">Status</th>
                <th scope="col">Actions</th>
              </tr>
            </thead>
            <tbody>
              {pageRows.length === 0 ? (
                <tr>
                  <td colSpan={columns.length + 3}>No contacts match your search and filters.</td>
                </tr>
              ) : (
                pageRows.map((contact) => {
                  const status = contactStatus(contact);
                  return (
                    <tr key={contact.id} className="contact-row">
                      <td className="select-cell">
                        {allContactsView && (
                          <button
                            type="button"
                            className="drag-handle"
                            aria-label="Drag selected contacts to an email list."
                            title="Drag selected contacts to an email list."
                            {...drag.handlers(contact.id)}
                          >
                            <Icon name="drag" />
                          </button>
                        )}
                        <input
                          type="checkbox"
                          aria-label={`Select ${contactLabel(contact)}`}
                          checked={selected.has(contact.id)}
                          onChange={(event) => toggle(contact.id, event.target.checked)}
                        />
                      </td>
                      {columns.map((column) => (
                        <td key={column}>
                          <Cell
                            contact={contact}
                            column={column}
                            showDisplayName={!columns.includes("displayName")}
                            language={shell.language}
                          />
                        </td>
                      ))}
                      <td>
                        <button
                          type="button"
                          className={`status-pill status-pill--${status}`}
                          aria-label={`Filter contacts by status: ${statusLabel(status)}`}
                          onClick={() => applyFilter({ field: "status", value: status })}
                        >
                          {statusLabel(status)}
                        </button>
                      </td>
                      <td>
                        <div className="row-actions">
                          <SuppressionToggle
                            suppressed={suppression.isSuppressed(contact.email)}
                            onToggle={(on) =>
                              void (on ? suppression.suppress([contact.email]) : suppression.release(contact.email))
                            }
                          />
                          <button
                            type="button"
                            className="icon-button"
                            title="Edit contact"
                            aria-label="Edit contact"
                            onClick={() => setDialog({ kind: "contact", contact })}
                          >
                            <Icon name="edit" />
                          </button>
                          <button
                            type="button"
                            className="icon-button"
                            title="Archive contact"
                            aria-label="Archive contact"
                            onClick={() => void archive([contact.id])}
                          >
                            <Icon name="archive" />
                          </button>
                          <button
                            type="button"
                            className="icon-button danger"
                            title="Delete contact"
                            aria-label="Delete contact"
                            onClick={() => setDialog({ kind: "delete", ids: [contact.id] })}
                          >
                            <Icon name="trash" />
                          </button>
                        </div>
                      </td>
                    </tr>
                  );
                })
              )}
            </tbody>
          </table>
        </div>
        <div className="paging-bar">
          <span>
            {visible.length === 0
              ? "0 contacts"
              : `${range.first.toLocaleString()}–${range.last.toLocaleString()} of ${visible.length.toLocaleString()}`}
          </span>
          <button
            type="button"
            className="icon-button"
            aria-label="Previous page"
            disabled={shown <= 1}
            onClick={() => setPage(shown - 1)}
          >
            <Icon name="chevronLeft" />
          </button>
          <span>{`Page ${shown} of ${pages}`}</span>
          <button
            type="button"
            className="icon-button"
            aria-label="Next page"
            disabled={shown >= pages}
            onClick={() => setPage(shown + 1)}
          >
            <Icon name="chevronRight" />
          </button>
        </div>
      </section>
      {dialog?.kind === "contact" && <ContactDialog contact={dialog.contact} onClose={() => setDialog(null)} />}
      {dialog?.kind === "bulk" && <BulkEditDialog ids={dialog.ids} onClose={() => setDialog(null)} />}
      {dialog?.kind === "delete" && <DeleteContactsDialog ids={dialog.ids} onClose={() => setDialog(null)} />}
      {dialog?.kind === "archived" && (
        <ArchivedContactsDialog
          onDelete={(ids) => setDialog({ kind: "delete", ids })}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "import" && (
        <ImportDialog
          file={dialog.file}
          lists={lists}
          fields={allFields}
          startListId={startingListId(lists, shell.selectedListId)}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "newList" && <NewListDialog onClose={() => setDialog(null)} />}
      {dialog?.kind === "variables" && (
        <CustomFieldsDialog language={shell.language} onClose={() => setDialog(null)} onChange={fieldsChanged} />
      )}
    </div>
  );
}
