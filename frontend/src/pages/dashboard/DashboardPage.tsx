// The workspace at a glance: four counters, the latest campaigns and the launch checklist.
import { useState } from "react";
import { StatusPill } from "../../components/StatusPill";
import { UserText } from "../../components/UserText";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import type { DashboardSummary } from "../../platform/types";
import { Icon } from "../../components/Icon";
import "./DashboardPage.css";

type Summary = DashboardSummary;

const grouped = (value: number) => value.toLocaleString();

function readSummary(raw: Partial<Summary> | null): Summary {
  const n = (key: keyof Summary) => raw?.[key] ?? 0;
  return {
    smtpAccounts: n("smtpAccounts"),
    verifiedSmtpAccounts: n("verifiedSmtpAccounts"),
    emailLists: n("emailLists"),
    activeContacts: n("activeContacts"),
    draftCampaigns: n("draftCampaigns"),
    runningCampaigns: n("runningCampaigns"),
    sentThisMonth: n("sentThisMonth"),
  };
}

// Before the first load a counter has no value to show, not a zero.
function Counter(props: { label: string; value: string; detail: string; known: boolean }) {
  return (
    <div className="counter-card">
      <span className="counter-label">{props.label}</span>
      <strong className="counter-value" data-i18n-skip="">
        {props.known ? props.value : "—"}
      </strong>
      <span className="counter-detail">{props.known ? props.detail : "\u00a0"}</span>
    </div>
  );
}

// Shown while the first load is out, so that slow answers never read as zeros.
function Loading() {
  return (
    <div className="dashboard-loading" role="status">
      <span className="spinner" aria-hidden="true" />
      Loading your workspace…
    </div>
  );
}

// A failed load stays on the page, with the way to try again, until a load succeeds.
function LoadFailure(props: { failure: string }) {
  const shell = useShell();
  const [busy, setBusy] = useState(false);
  const retry = async () => {
    setBusy(true);
    await shell.reloadSharedData();
    setBusy(false);
  };
  return (
    <div className="warning-box warning-box--error dashboard-failure" role="alert">
      <Icon name="alert" />
      <div>
        <strong>Unable to load your workspace.</strong>
        <small data-i18n-skip="">{translateText(props.failure, shell.language)}</small>
      </div>
      <button type="button" className="button secondary" disabled={busy} onClick={() => void retry()}>
        {busy ? <span className="spinner" aria-hidden="true" /> : <Icon name="refresh" />} Try again
      </button>
    </div>
  );
}

export function DashboardPage() {
  const shell = useShell();
  const { loaded, failure } = shell.sharedLoad;
  const summary = readSummary(shell.data.dashboardSummary);
  const campaigns = shell.data.campaigns.slice(0, 5);
  const checklist = [
    { label: "Verified sending account", done: summary.verifiedSmtpAccounts > 0, page: "Accounts" },
    { label: "Consent-backed contact list", done: summary.activeContacts > 0, page: "Contacts" },
    { label: "Campaign draft", done: summary.draftCampaigns > 0, page: "Campaigns" },
  ];
  return (
    <div className="dashboard">
      <section className="hero-strip">
        <div>
          <span className="hero-eyebrow">Consent-based delivery workspace</span>
          <h2>Send responsibly, with every recipient and result accounted for.</h2>
          <p>SMTP rotation, verification, suppression, and delivery history stay together on this computer.</p>
        </div>
        <button type="button" className="button secondary" onClick={() => shell.navigate("Campaigns")}>
          Open campaigns <Icon name="arrowRight" />
        </button>
      </section>

      {failure !== null ? <LoadFailure failure={failure} /> : !loaded && <Loading />}
      <section className="counter-grid" aria-busy={!loaded}>
        <Counter
          known={loaded}
          label="Active contacts"
          value={grouped(summary.activeContacts)}
          detail={`${summary.emailLists} custom lists`}
        />
        <Counter
          known={loaded}
          label="Verified SMTP"
          value={`${summary.verifiedSmtpAccounts}/${summary.smtpAccounts}`}
          detail="Ready for rotation"
        />
        <Counter
          known={loaded}
          label="Sent this month"
          value={grouped(summary.sentThisMonth)}
          detail="Relay-accepted messages"
        />
        <Counter
          known={loaded}
          label="Live campaigns"
          value={grouped(summary.runningCampaigns)}
          detail={`${summary.draftCampaigns} drafts waiting`}
        />
      </section>

      <div className="dashboard-panels">
        <section className="panel">
          <header className="panel-header">
            <div>
              <h2>Recent campaigns</h2>
              <p>Persistent progress and latest delivery outcome</p>
            </div>
            <button type="button" className="text-button" onClick={() => shell.navigate("Campaigns")}>
              View all
            </button>
          </header>
          <table className="data-table">
            <thead>
              <tr>
                <th>Campaign</th>
                <th>List</th>
                <th>Status</th>
                <th>Delivered</th>
              </tr>
            </thead>
            <tbody>
              {campaigns.length === 0 && (
                <tr>
                  <td colSpan={4} className="empty-row">
                    {loaded ? "No campaigns yet." : failure === null ? "Loading campaigns…" : "Not loaded."}
                  </td>
                </tr>
              )}
              {campaigns.map((campaign) => (
                <tr key={campaign.id}>
                  <td>
                    <strong>
                      <UserText value={campaign.name} />
                    </strong>
                    <small className="cell-sub">
                      <UserText value={campaign.subject} />
                    </small>
                  </td>
                  <td>
                    <UserText value={campaign.listName} />
                  </td>
                  <td>
                    <StatusPill code={campaign.status} />
                  </td>
                  <td data-i18n-skip="">
                    {grouped(campaign.successful)} / {grouped(campaign.total)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </section>

        <section className="panel">
          <header className="panel-header">
            <div>
              <h2>Launch checklist</h2>
              <p>Required before live sending</p>
            </div>
          </header>
          <div className="checklist">
            {checklist.map((item) => (
              <button
                key={item.label}
                type="button"
                className="checklist-item"
                onClick={() => shell.navigate(item.page)}
              >
                <span className={item.done ? "check is-complete" : "check"} aria-hidden="true">
                  {item.done && <Icon name="check" />}
                </span>
                <span className="checklist-text">
                  <strong>{item.label}</strong>
                  <small>
                    {item.done ? "Ready" : loaded ? "Action required" : failure === null ? "Checking…" : "Not loaded."}
                  </small>
                </span>
                <Icon name="arrowRight" />
              </button>
            ))}
          </div>
        </section>
      </div>
    </div>
  );
}
