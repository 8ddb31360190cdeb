// The Google Analytics page: a read-only GA4 snapshot of the chosen period (totals, trend, visitor mix and the
// traffic of session campaigns), loaded on display, on a period change and on "Refresh data".
import { useCallback, useEffect, useRef, useState } from "react";
import { Icon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";
import type { AnalyticsSnapshot } from "../../platform/types";
import { errorText } from "../../platform/utilities";
import { initialSnapshotState, settleLoad, startLoad, type SnapshotState } from "./snapshotLoads";
import { TrendChart } from "./TrendChart";
import { VisitorDonut } from "./VisitorDonut";
import "./AnalyticsPage.css";

const periods = [
  { id: "hour", label: "Hourly" },
  { id: "day", label: "Day" },
  { id: "week", label: "Week" },
  { id: "month", label: "Month" },
] as const;

export function AnalyticsPage() {
  const shell = useShell();
  const [period, setPeriod] = useState("day");
  const [state, setState] = useState<SnapshotState>(initialSnapshotState);
  const requests = useRef(0);
  const grouped = useCallback((n: number) => n.toLocaleString(shell.language), [shell.language]);

  const load = useCallback(async (chosen: string) => {
    const request = ++requests.current;
    setState((current) => startLoad(current, request));
    try {
      const snapshot = await commands.getGoogleAnalyticsSnapshot(chosen);
      setState((current) => settleLoad(current, request, { snapshot }));
    } catch (failure) {
      setState((current) => settleLoad(current, request, { error: errorText(failure) }));
    }
  }, []);

  useEffect(() => void load(period), [load, period]);

  const { snapshot, loading, error } = state;
  const range = snapshot?.rangeLabel || "Selected period";
  return (
    <div className="analytics-page">
      <section className="panel analytics-header">
        <div>
          <small className="analytics-caption">
            <Icon name="chart" />
            GA4 Data API · Read only
          </small>
          <h2>Google Analytics overview</h2>
          <p>Website traffic, visitor mix, and attributed email campaign sessions.</p>
        </div>
        <div className="analytics-actions">
          <div className="analytics-periods" role="group" aria-label="Analytics reporting period">
            {periods.map((p) => (
              <button
                key={p.id}
                type="button"
                className={p.id === period ? "chip is-active" : "chip"}
                aria-pressed={p.id === period}
                onClick={() => setPeriod(p.id)}
              >
                {p.label}
              </button>
            ))}
          </div>
          <button type="button" className="button secondary" disabled={loading} onClick={() => void load(period)}>
            <span className={loading ? "analytics-spin" : undefined}>
              <Icon name="refresh" />
            </span>
            {loading ? "Refreshing…" : "Refresh data"}
          </button>
        </div>
      </section>
      {error !== "" && (
        <div className="warning-box analytics-error" role="alert">
          <Icon name="alert" />
          <div>
            <strong>Google Analytics could not load</strong>
            <small>{error}</small>
          </div>
        </div>
      )}
      <MetricCards snapshot={snapshot} range={range} grouped={grouped} />
      <div className="analytics-panels">
        <section className="panel">
          <header className="panel-header">
            <div>
              <h2>Traffic trend</h2>
              <p>
                <span>Sessions and active users</span> · <span>{range}</span>
              </p>
            </div>
            <ul className="analytics-legend analytics-legend-inline">
              <li>
                <span className="analytics-swatch analytics-swatch-new" aria-hidden="true" />
                Sessions
              </li>
              <li>
                <span className="analytics-swatch analytics-swatch-returning" aria-hidden="true" />
                Active users
              </li>
            </ul>
          </header>
          <TrendChart points={snapshot?.trend ?? []} loading={loading} grouped={grouped} />
        </section>
        <section className="panel">
          <header className="panel-header">
            <div>
              <h2>Visitor mix</h2>
              <p>New vs returning active users</p>
            </div>
          </header>
          <VisitorDonut
            visitors={snapshot?.visitors ?? { newVisitors: 0, returningVisitors: 0 }}
            loading={loading}
            grouped={grouped}
          />
        </section>
      </div>
      <CampaignTraffic snapshot={snapshot} range={range} loading={loading} grouped={grouped} />
      {snapshot && (
        <p className="analytics-property">
          <Icon name="lock" />
          {`Property ${snapshot.propertyId} · Credentials remain protected by the operating system`}
        </p>
      )}
    </div>
  );
}

function MetricCards(props: { snapshot: AnalyticsSnapshot | null; range: string; grouped: (n: number) => string }) {
  const { snapshot, range, grouped } = props;
  const cards = [
    { label: "Active now", value: snapshot?.activeUsersNow ?? 0, detail: "Last 30 minutes" },
    { label: "Active users", value: snapshot?.activeUsers ?? 0, detail: range },
    { label: "Sessions", value: snapshot?.sessions ?? 0, detail: range },
    { label: "Page views", value: snapshot?.pageViews ?? 0, detail: `${grouped(snapshot?.keyEvents ?? 0)} key events` },
  ];
  return (
    <section className="counter-grid">
      {cards.map((card) => (
        <div key={card.label} className="counter-card">
          <span className="counter-label">{card.label}</span>
          <strong className="counter-value" data-i18n-skip="">
            {grouped(card.value)}
          </strong>
          <span className="counter-detail">{card.detail}</span>
        </div>
      ))}
    </section>
  );
}

function CampaignTraffic(props: {
  snapshot: AnalyticsSnapshot | null;
  range: string;
  loading: boolean;
  grouped: (n: number) => string;
}) {
  const { snapshot, range, loading, grouped } = props;
  const shell = useShell();
  const rows = snapshot?.campaigns ?? [];
  return (
    <section className="panel">
      <header className="panel-header">
        <div>
          <h2>Email campaign traffic</h2>
          <p>
            <span>GA4 session campaign names</span> · <span>{range}</span>
          </p>
        </div>
        {snapshot && (
          <small className="analytics-updated">
            {`Updated ${new Date(snapshot.fetchedAt).toLocaleTimeString(shell.language)}`}
          </small>
        )}
      </header>
      <table className="data-table">
        <thead>
          <tr>
            <th scope="col">Campaign</th>
            <th scope="col">Sessions</th>
            <th scope="col">Active users</th>
            <th scope="col">Key events</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => (
            <tr key={i}>
              <td>
                <strong>
                  <UserText value={row.campaign} />
                </strong>
              </td>
              <td data-i18n-skip="">{grouped(row.sessions)}</td>
              <td data-i18n-skip="">{grouped(row.activeUsers)}</td>
              <td data-i18n-skip="">{grouped(row.keyEvents)}</td>
            </tr>
          ))}
          {!loading && rows.length === 0 && (
            <tr>
              <td colSpan={4} className="empty-row">
                No attributed campaign traffic was returned for this period.
              </td>
            </tr>
          )}
          {loading && (
            <tr>
              <td colSpan={4} className="empty-row">
                <span className="spinner" aria-hidden="true" />
                Loading Google Analytics data…
              </td>
            </tr>
          )}
        </tbody>
      </table>
    </section>
  );
}
