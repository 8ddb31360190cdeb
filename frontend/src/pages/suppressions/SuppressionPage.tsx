// The Suppression Contact page: add one address or a file of them, globally or for one list, and review, search,
// export and remove the suppressions. The filters work in memory on the list the shell holds.
import { useState } from "react";
import { Icon } from "../../components/Icon";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { EmailList, Suppression } from "../../platform/types";
import { dateText, importNotice, listCell, visibleSuppressions } from "./suppressionsModel";
import { FileButton } from "../../components/FileButton";
import "./SuppressionPage.css";

const listId = (value: string) => (value === "" ? null : Number(value));

function ListChoice(props: {
  label: string;
  value: string;
  first: { value: string; label: string }[];
  lists: EmailList[];
  onChange: (value: string) => void;
}) {
  return (
    <select aria-label={props.label} value={props.value} onChange={(event) => props.onChange(event.target.value)}>
      {props.first.map((option) => (
        <option key={option.value} value={option.value}>
          {option.label}
        </option>
      ))}
      {props.lists.map((list) => (
        <option key={list.id} value={String(list.id)} data-i18n-skip="">
          {list.name}
        </option>
      ))}
    </select>
  );
}

export function SuppressionPage() {
  const shell = useShell();
  const suppressions = shell.data.suppressions;
  const lists = shell.data.emailLists;
  const [email, setEmail] = useState("");
  const [addList, setAddList] = useState("");
  const [reason, setReason] = useState("");
  const [emailSearch, setEmailSearch] = useState("");
  const [reasonSearch, setReasonSearch] = useState("");
  const [listFilter, setListFilter] = useState("");
  const shown = visibleSuppressions(suppressions, { email: emailSearch, reason: reasonSearch, list: listFilter });

  async function run(action: () => Promise<string | null>) {
    try {
      const notice = await action();
      if (notice !== null) shell.showNotice(notice);
    } catch (error) {
      shell.showError(error);
    }
  }

  const add = () =>
    run(async () => {
      await commands.addSuppression({ email, listId: listId(addList), reason });
      setEmail("");
      setReason("");
      await shell.reloadSuppressions();
      return "Address added to suppression contacts.";
    });

  const importFile = (file: File) =>
    run(async () => {
      const result = await commands.importSuppressions(file.name, await file.text(), listId(addList));
      await shell.reloadSuppressions();
      return importNotice(result);
    });

  const exportAll = () =>
    run(async () => {
      const path = await commands.chooseSaveDestination("quillstone-suppressions.csv", "csv");
      if (path === null) return null;
      return `Suppression contacts exported to ${await commands.exportSuppressions(path)}`;
    });

  const remove = (suppression: Suppression) =>
    run(async () => {
      await commands.deleteSuppression(suppression.id);
      await shell.reloadSuppressions();
      return "Contact removed from suppression.";
    });

  return (
    <section className="panel suppression-page">
      <header className="panel-header">
        <div>
          <h2>Suppression Contact</h2>
          <p>Global or list-specific contacts that Quillstone must not send to</p>
        </div>
        <span className="suppression-count">{`${suppressions.length.toLocaleString()} suppressed`}</span>
      </header>
      <form
        className="suppression-add"
        onSubmit={(event) => {
          event.preventDefault();
          if (email.trim() !== "") void add();
        }}
      >
        <input
          aria-label="Email address"
          type="text"
          autoComplete="off"
          placeholder="name@example.com"
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <ListChoice
          label="Contact list"
          value={addList}
          first={[{ value: "", label: "Global suppression" }]}
          lists={lists}
          onChange={setAddList}
        />
        <input
          aria-label="Reason (optional)"
          type="text"
          autoComplete="off"
          placeholder="Reason (optional)"
          value={reason}
          onChange={(event) => setReason(event.target.value)}
        />
        <button type="submit" className="button primary" disabled={email.trim() === ""}>
          Add suppression
        </button>
      </form>
      <div className="suppression-toolbar">
        <input
          type="search"
          aria-label="Search email address"
          placeholder="Search email address"
          value={emailSearch}
          onChange={(event) => setEmailSearch(event.target.value)}
        />
        <input
          type="search"
          aria-label="Search reason"
          placeholder="Search reason"
          value={reasonSearch}
          onChange={(event) => setReasonSearch(event.target.value)}
        />
        <ListChoice
          label="Filter by contact list"
          value={listFilter}
          first={[
            { value: "", label: "All contact lists" },
            { value: "global", label: "Global only" },
          ]}
          lists={lists}
          onChange={setListFilter}
        />
        <FileButton accept=".csv,.txt" onFiles={([file]) => void importFile(file)}>
          Import
        </FileButton>
        <button type="button" className="button secondary" onClick={() => void exportAll()}>
          Export
        </button>
      </div>
      <div className="table-scroll">
        <table className="data-table suppression-table">
          <thead>
            <tr>
              <th scope="col">Email</th>
              <th scope="col">Contact list</th>
              <th scope="col">Reason</th>
              <th scope="col">Added</th>
              <th scope="col">
                <span className="visually-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {shown.length === 0 ? (
              <tr>
                <td colSpan={5}>No suppression contacts match these filters.</td>
              </tr>
            ) : (
              shown.map((suppression) => {
                const list = listCell(suppression, lists);
                return (
                  <tr key={suppression.id} className="suppression-row">
                    <td>
                      <UserText className="strong" value={suppression.email} />
                    </td>
                    <td>{list.userNamed ? <UserText value={list.name} /> : list.name}</td>
                    <td className="muted">
                      {suppression.reason === "" ? "No reason recorded" : <UserText value={suppression.reason} />}
                    </td>
                    <td>
                      <UserText value={dateText(suppression.createdAt, shell.language)} />
                    </td>
                    <td>
                      <div className="row-actions">
                        <button
                          type="button"
                          className="icon-button danger"
                          title="Remove suppression"
                          aria-label="Remove suppression"
                          onClick={() => void remove(suppression)}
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
    </section>
  );
}
