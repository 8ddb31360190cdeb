// The Reports page: a rail of every campaign and the open report (kept and refreshed every 2 s by the shell),
// with its counters, deliveries, STOP replies and the Excel export.
import { memo } from "react";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { Campaign, CampaignReport, CampaignUnsubscribe } from "../../platform/types";
import { readTimestamp } from "../../platform/utilities";
import { DeliveriesTable } from "./DeliveriesTable";
import { attributionText, reportFileName } from "./reportsModel";
import { Icon } from "../../components/Icon";
import "./ReportsPage.css";

const ReportRail = memo(function ReportRail(props: {
  campaigns: Campaign[];
  activeId: number | null;
  language: string;
  open: (campaignId: number) => unknown;
}) {
  const grouped = (value: number) => value.toLocaleString(props.language);
  return (
    <aside className="list-rail report-rail" aria-label="Campaign reports">
      <div className="list-rail-head">
        <div>
          <h2>Campaign reports</h2>
          <p>Successful, failed and skipped</p>
        </div>
      </div>
      {props.campaigns.length === 0 ? (
        <div className="empty-state">
          <strong>No campaigns yet.</strong>
          <p>Create a campaign with “New campaign”; its delivery report appears here.</p>
        </div>
      ) : (
        <ul className="list-entries">
          {props.campaigns.map((campaign) => (
            <li key={campaign.id}>
              <button
                type="button"
                className={`list-entry${campaign.id === props.activeId ? " is-active" : ""}`}
                aria-current={campaign.id === props.activeId ? "true" : undefined}
                onClick={() => void props.open(campaign.id)}
              >
                <span className="list-entry-name">
                  <UserText value={campaign.name} />
                </span>
                <small>{`${grouped(campaign.successful)} accepted · ${grouped(campaign.failed)} failed`}</small>
              </button>
            </li>
          ))}
        </ul>
      )}
    </aside>
  );
});

function Counter(props: { label: string; value: number; note: string; language: string }) {
  return (
    <div className="counter-card">
      <span className="counter-label">{props.label}</span>
      <strong className="counter-value" data-i18n-skip="">
        {props.value.toLocaleString(props.language)}
      </strong>
      <span className="counter-detail">{props.note}</span>
    </div>
  );
}

const ReportCounters = memo(function ReportCounters(props: {
  campaign: Campaign;
  unsubscribeCount: number;
  language: string;
}) {
  const { campaign, language } = props;
  return (
    <section className="counter-grid report-counters" aria-label="Delivery results">
      <Counter label="Accepted" value={campaign.successful} note="Relay response recorded" language={language} />
      <Counter label="Failed" value={campaign.failed} note="With error category" language={language} />
      <Counter label="Suppressed" value={campaign.suppressed} note="Never attempted" language={language} />
      <Counter label="Pending" value={campaign.pending} note="Safe to resume" language={language} />
      <Counter label="Unsubscribes" value={props.unsubscribeCount} note="STOP replies detected" language={language} />
    </section>
  );
});

const UnsubscribeSection = memo(function UnsubscribeSection(props: {
  unsubscribes: CampaignUnsubscribe[];
  count: number;
  language: string;
}) {
  return (
    <section className="panel report-unsubscribes">
      <header className="panel-header">
        <div>
          <h2>Unsubscribe replies</h2>
          <p>Standalone STOP replies attributed to this campaign.</p>
        </div>
        <span className="campaign-count">{`${props.count.toLocaleString(props.language)} detected`}</span>
      </header>
      {props.unsubscribes.length === 0 ? (
        <p className="empty-state">No unsubscribe replies were attributed to this campaign.</p>
      ) : (
        <div className="table-scroll">
          <table className="data-table">
            <thead>
              <tr>
                <th scope="col">Email</th>
                <th scope="col">Detected at</th>
                <th scope="col">IMAP account</th>
                <th scope="col">Attribution</th>
              </tr>
            </thead>
            <tbody>
              {props.unsubscribes.map((entry) => (
                <tr key={entry.id} className="unsubscribe-row">
                  <td>
                    <strong>
                      <UserText value={entry.email} />
                    </strong>
                  </td>
                  <td>
                    <UserText value={readTimestamp(entry.detectedAt).toLocaleString(props.language)} />
                  </td>
                  <td>
                    <UserText value={entry.accountName} />
                  </td>
                  <td>{attributionText(entry.attribution)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
});

// A running campaign whose progress cannot be recorded (a full disk) waits: its newest history entry says why, and
// the entry is gone once sending goes on.
function SendingWait(props: { report: CampaignReport }) {
  const newest = props.report.events[0];
  if (props.report.campaign.status !== "running" || newest?.eventType !== "sending_waits") return null;
  return (
    <p className="panel report-wait" role="status">
      {newest.detail}
    </p>
  );
}

function OpenReport(props: { report: CampaignReport; refreshedAt: Date | null }) {
  const shell = useShell();
  const { report, refreshedAt } = props;
  const { campaign } = report;
  const { busy: exporting, run } = useAction();

  const exportExcel = async () => {
    const listed = shell.data.campaigns.find((c) => c.id === campaign.id);
    await run(async () => {
      const chosen = await commands.chooseSaveDestination(reportFileName(listed?.name), "xlsx");
      if (chosen === null) return;
      const written = await commands.exportCampaignReport(campaign.id, chosen);
      return `Excel report saved to ${written}`;
    });
  };

  return (
    <div className="report-main">
      <section className="panel report-heading">
        <div>
          <h2>
            <UserText value={campaign.name} />
          </h2>
          <p>SMTP acceptance is not a guarantee of inbox delivery.</p>
        </div>
        <div className="report-heading-actions">
          <span className="live-marker">
            <span className="status-dot" aria-hidden="true" />
            <span>Live</span>{" "}
            <span data-i18n-skip="">{`· ${refreshedAt ? refreshedAt.toLocaleTimeString(shell.language) : ""}`}</span>
          </span>
          <button type="button" className="button secondary" disabled={exporting} onClick={() => void exportExcel()}>
            <Icon name="download" /> Export Excel
          </button>
        </div>
      </section>
      <SendingWait report={report} />
      <ReportCounters campaign={campaign} unsubscribeCount={report.unsubscribeCount} language={shell.language} />
      <section className="panel">
        {/* Another campaign's report starts at its top. */}
        <DeliveriesTable key={campaign.id} deliveries={report.deliveries} language={shell.language} />
      </section>
      <UnsubscribeSection
        unsubscribes={report.unsubscribes}
        count={report.unsubscribeCount}
        language={shell.language}
      />
    </div>
  );
}

export function ReportsPage() {
  const shell = useShell();
  const report = shell.campaignReport;
  return (
    <div className="reports-page">
      <ReportRail
        campaigns={shell.data.campaigns}
        activeId={report?.campaign.id ?? null}
        language={shell.language}
        open={shell.openCampaignReport}
      />
      {report ? (
        <OpenReport report={report} refreshedAt={shell.reportRefreshedAt} />
      ) : (
        <section className="panel report-main report-empty">
          <h2>Select a campaign report</h2>
          <p>Delivery results remain stored after the app closes.</p>
        </section>
      )}
    </div>
  );
}
