// The "History" tab: every local auto-reply decision of the last load, filtered in the page.
import { Fragment, useId, useMemo, useState } from "react";
import { Icon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import { useShell } from "../../platform/ShellContext";
import type { AutoReplyHistoryEntry } from "../../platform/types";
import { readTimestamp } from "../../platform/utilities";
import {
  distinctValues,
  historyCounters,
  historyDetailText,
  modeChoices,
  modeLabel,
  noFilters,
  passesFilters,
  statusChoices,
  statusLabel,
  type HistoryFilters,
} from "./historyModel";

function FilterSelect(props: {
  label: string;
  all: string;
  value: string;
  choices: { value: string; label: string; userText?: boolean }[];
  onChange: (value: string) => void;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <select id={id} value={props.value} onChange={(event) => props.onChange(event.target.value)}>
        <option value="">{props.all}</option>
        {props.choices.map((choice) => (
          <option key={choice.value} value={choice.value} data-i18n-skip={choice.userText ? "" : undefined}>
            {choice.label}
          </option>
        ))}
      </select>
    </div>
  );
}

function DateFilter(props: { label: string; value: string; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input id={id} type="date" value={props.value} onChange={(event) => props.onChange(event.target.value)} />
    </div>
  );
}

function Counter(props: { label: string; value: number }) {
  return (
    <div className="history-counter">
      <span className="counter-label">{props.label}</span>
      <strong className="counter-value" data-i18n-skip="">
        {props.value}
      </strong>
    </div>
  );
}

// A long address breaks only after its "@" or before a dot, never inside a name; the parts keep no characters of
// their own, so a copied address is whole.
function SenderAddress(props: { value: string }) {
  const parts = props.value.split(/(?<=@)|(?=\.)/);
  return (
    <span data-i18n-skip="" className="history-sender">
      {parts.map((part, i) => (
        <Fragment key={i}>
          {i > 0 && <wbr />}
          <span className="history-sender-part">{part}</span>
        </Fragment>
      ))}
    </span>
  );
}

function HistoryRow(props: { row: AutoReplyHistoryEntry; language: string }) {
  const { row } = props;
  const time = readTimestamp(row.createdAt);
  return (
    <tr>
      <td className="history-time" data-i18n-skip="">
        {Number.isNaN(time.getTime()) ? row.createdAt : time.toLocaleString(props.language)}
      </td>
      <td>
        <UserText value={row.accountName} />
      </td>
      <td>
        <span className="history-mode">{modeLabel(row.mode)}</span>
        {row.workerName !== "" && <UserText className="cell-sub" value={row.workerName} />}
      </td>
      <td>
        <SenderAddress value={row.senderEmail} />
      </td>
      <td>{row.subject !== "" ? <UserText value={row.subject} /> : "—"}</td>
      <td>
        <span className={`status-pill history-status--${row.status}`}>{statusLabel(row.status)}</span>
      </td>
      <td>
        <span className="history-detail" data-i18n-skip="">
          {historyDetailText(row.detail, props.language)}
        </span>
        {row.attachmentNames.length > 0 && <UserText className="cell-sub" value={row.attachmentNames.join(", ")} />}
      </td>
    </tr>
  );
}

export function HistoryTab(props: { history: AutoReplyHistoryEntry[]; loaded: boolean; reload: () => Promise<void> }) {
  const shell = useShell();
  const [filters, setFilters] = useState<HistoryFilters>(noFilters);
  const searchId = useId();
  const set = (patch: Partial<HistoryFilters>) => setFilters((current) => ({ ...current, ...patch }));
  const rows = useMemo(() => props.history.filter((row) => passesFilters(row, filters)), [props.history, filters]);
  const counters = historyCounters(rows);
  const accounts = distinctValues(props.history.map((row) => row.accountName));
  const workers = distinctValues(props.history.map((row) => row.workerName));
  const asChoices = (values: string[]) => values.map((value) => ({ value, label: value, userText: true }));

  return (
    <section className="panel history-panel" aria-labelledby="history-heading">
      <header className="panel-header">
        <div>
          <h2 id="history-heading">Auto-reply history</h2>
          <p>Search and filter every local auto-reply decision.</p>
        </div>
        <button type="button" className="button secondary" onClick={() => void props.reload()}>
          <Icon name="refresh" /> Refresh
        </button>
      </header>
      <div className="history-filters">
        <div className="field history-search">
          <label htmlFor={searchId} className="visually-hidden">
            Search
          </label>
          <input
            id={searchId}
            type="search"
            value={filters.search}
            placeholder="Search sender, subject, worker, or detail"
            onChange={(event) => set({ search: event.target.value })}
          />
        </div>
        <FilterSelect
          label="Account"
          all="All accounts"
          value={filters.account}
          choices={asChoices(accounts)}
          onChange={(account) => set({ account })}
        />
        <FilterSelect
          label="Worker"
          all="All workers"
          value={filters.worker}
          choices={asChoices(workers)}
          onChange={(worker) => set({ worker })}
        />
        <FilterSelect
          label="Mode"
          all="All modes"
          value={filters.mode}
          choices={modeChoices}
          onChange={(mode) => set({ mode })}
        />
        <FilterSelect
          label="Status"
          all="All statuses"
          value={filters.status}
          choices={statusChoices}
          onChange={(status) => set({ status })}
        />
        <DateFilter label="From date" value={filters.from} onChange={(from) => set({ from })} />
        <DateFilter label="To date" value={filters.to} onChange={(to) => set({ to })} />
      </div>
      <div className="history-counters">
        <Counter label="Sent" value={counters.sent} />
        <Counter label="Warnings" value={counters.warnings} />
        <Counter label="Skipped" value={counters.skipped} />
        <Counter label="Failed" value={counters.failed} />
      </div>
      <div className="table-scroll">
        <table className="data-table history-table">
          <thead>
            <tr>
              <th scope="col">Time</th>
              <th scope="col">Account</th>
              <th scope="col">Mode</th>
              <th scope="col">Sender</th>
              <th scope="col">Subject</th>
              <th scope="col">Decision</th>
              <th scope="col">Detail</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <HistoryRow key={row.id} row={row} language={shell.language} />
            ))}
            {rows.length === 0 && (
              <tr>
                <td colSpan={7} className="empty-row">
                  {props.history.length === 0 ? "No auto-reply activity yet." : "No history matches these filters."}
                </td>
              </tr>
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
