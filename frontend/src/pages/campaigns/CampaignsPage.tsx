// The Campaigns page: every campaign with its live progress (the shell polls the list while the page is shown),
// filters, and the actions each campaign's status allows; the editor builds new campaigns and edits drafts.
import { useEffect, useMemo, useState } from "react";
import { useAction } from "../../components/useAction";
import { StatusPill } from "../../components/StatusPill";
import * as commands from "../../platform/commands";
import { ConfirmBody, Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { Campaign } from "../../platform/types";
import { readTimestamp } from "../../platform/utilities";
import { CampaignEditor } from "./CampaignEditor";
import { CampaignFlowDialog, type CampaignFlow } from "./CampaignFlows";
import {
  audienceOptions,
  campaignStatuses,
  processedCount,
  progressPercent,
  repeatText,
  rotationText,
  rowActions,
  visibleCampaigns,
  type CampaignFilters,
  type RowAction,
} from "./campaignsModel";
import { Icon, type IconName } from "../../components/Icon";
import "./CampaignsPage.css";

const grouped = (value: number) => value.toLocaleString();

// The header's "New campaign" also works from other pages: it switches here and raises the counter in one go, so
// the page may mount with the request already made. The last request served is therefore kept across mounts.
let servedNewCampaign = 0;

const actionLooks: Record<RowAction, { title: string; mark: IconName; danger?: boolean }> = {
  pause: { title: "Pause", mark: "pause" },
  start: { title: "Start or resume", mark: "play" },
  edit: { title: "Edit campaign", mark: "edit" },
  review: { title: "Preview and final review", mark: "preview" },
  cancel: { title: "Cancel campaign", mark: "stop", danger: true },
  reuse: { title: "Reuse campaign as a new draft", mark: "reuse" },
  report: { title: "Open report", mark: "reports" },
  delete: { title: "Delete campaign", mark: "trash", danger: true },
};

function ScheduleLines(props: { campaign: Campaign; language: string }) {
  const { campaign } = props;
  const repeat = repeatText(campaign);
  return (
    <>
      {campaign.scheduledAt && (
        <small className="cell-sub" data-i18n-skip="">
          {readTimestamp(campaign.scheduledAt).toLocaleString(props.language)}
        </small>
      )}
      {repeat && <small className="cell-sub">{repeat}</small>}
    </>
  );
}

function Progress(props: { campaign: Campaign }) {
  const percent = progressPercent(props.campaign);
  return (
    <div className="campaign-progress">
      <span className="progress-bar" aria-hidden="true">
        <span style={{ width: `${percent}%` }} />
      </span>
      <small data-i18n-skip="">{`${grouped(processedCount(props.campaign))} / ${grouped(props.campaign.total)}`}</small>
    </div>
  );
}

function DeleteCampaignDialog(props: { campaign: Campaign; onClose: () => void }) {
  const shell = useShell();
  const { busy, run } = useAction();
  const confirm = () =>
    run(async () => {
      await commands.deleteCampaign(props.campaign.id);
      shell.dropCampaignReport(props.campaign.id);
      props.onClose();
      await shell.reloadSharedData();
      return `“${props.campaign.name}” and its delivery history were deleted.`;
    });
  return (
    <Modal
      title="Delete campaign?"
      description="This action permanently removes the campaign and its related delivery history, attachments, and reports."
      onClose={props.onClose}
      closeDisabled={busy}
    >
      <ConfirmBody
        strong={<UserText value={props.campaign.name} />}
        small="This cannot be undone."
        keepLabel="Keep campaign"
        actionLabel="Delete campaign"
        busy={busy}
        onKeep={props.onClose}
        onConfirm={() => void confirm()}
      />
    </Modal>
  );
}

export function CampaignsPage() {
  const shell = useShell();
  const campaigns = shell.data.campaigns;
  const [filters, setFilters] = useState<CampaignFilters>({ search: "", audience: "", status: "" });
  const [editing, setEditing] = useState<{ campaign: Campaign | null } | null>(null);
  const [flow, setFlow] = useState<CampaignFlow | null>(null);
  const [deleting, setDeleting] = useState<Campaign | null>(null);

  useEffect(() => {
    if (shell.counters.newCampaign === servedNewCampaign) return;
    servedNewCampaign = shell.counters.newCampaign;
    setEditing({ campaign: null });
  }, [shell.counters.newCampaign]);

  const audiences = useMemo(() => audienceOptions(campaigns), [campaigns]);
  const visible = useMemo(() => visibleCampaigns(campaigns, filters), [campaigns, filters]);
  const filter = (patch: Partial<CampaignFilters>) => setFilters((current) => ({ ...current, ...patch }));

  async function changeState(run: () => Promise<Campaign>, done: string) {
    try {
      await run();
      await shell.reloadSharedData();
      shell.showNotice(done);
    } catch (error) {
      shell.showError(error);
    }
  }

  async function reuse(campaign: Campaign) {
    try {
      const draft = await commands.reuseCampaign(campaign.id);
      setFlow({ kind: "review", campaign: draft });
      await shell.reloadSharedData();
      shell.showNotice(`“${campaign.name}” was reused as a new draft. Send a fresh test before restarting it.`);
    } catch (error) {
      shell.showError(error);
    }
  }

  const act = (action: RowAction, campaign: Campaign) => {
    switch (action) {
      case "pause":
        return void changeState(() => commands.pauseCampaign(campaign.id), "Campaign paused safely.");
      case "cancel":
        return void changeState(
          () => commands.cancelCampaign(campaign.id),
          "Campaign cancelled. Unsent and retrying deliveries will not run.",
        );
      case "start":
        return setFlow({ kind: "start", campaign });
      case "review":
        return setFlow({ kind: "review", campaign });
      case "edit":
        return setEditing({ campaign });
      case "reuse":
        return void reuse(campaign);
      case "report":
        return void shell.openCampaignReport(campaign.id);
      case "delete":
        return setDeleting(campaign);
    }
  };

  const saved = async (campaign: Campaign) => {
    setEditing(null);
    setFlow({ kind: "review", campaign });
    await shell.reloadSharedData();
    shell.showNotice("Campaign draft saved. Send a test before final approval.");
  };

  return (
    <div className="campaigns-page">
      <section className="panel">
        <header className="panel-header">
          <div>
            <h2>Campaign queue</h2>
            <p>Test, review, schedule, pause, resume, or cancel without losing recipient progress</p>
          </div>
          <span className="campaign-count">{`${grouped(campaigns.length)} campaigns`}</span>
        </header>
        <div className="campaigns-toolbar">
          <input
            type="search"
            aria-label="Search campaign name"
            placeholder="Search campaign name"
            value={filters.search}
            onChange={(event) => filter({ search: event.target.value })}
          />
          <select
            aria-label="Audience"
            value={filters.audience}
            onChange={(event) => filter({ audience: event.target.value })}
          >
            <option value="">All audiences</option>
            {audiences.map((name) => (
              <option key={name} value={name} data-i18n-skip="">
                {name}
              </option>
            ))}
          </select>
          <select
            aria-label="Status"
            value={filters.status}
            onChange={(event) => filter({ status: event.target.value })}
          >
            <option value="">All statuses</option>
            {campaignStatuses.map((status) => (
              <option key={status} value={status}>
                {status.charAt(0).toUpperCase() + status.slice(1)}
              </option>
            ))}
          </select>
        </div>
        <div className="table-scroll">
          <table className="data-table campaigns-table">
            <thead>
              <tr>
                <th scope="col">Campaign</th>
                <th scope="col">Audience</th>
                <th scope="col">Progress</th>
                <th scope="col">Status</th>
                <th scope="col">Rotation</th>
                <th scope="col">
                  <span className="visually-hidden">Actions</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {visible.length === 0 ? (
                <tr>
                  <td colSpan={6} className="empty-row">
                    No campaigns match these filters.
                  </td>
                </tr>
              ) : (
                visible.map((campaign) => (
                  <tr key={campaign.id} className="campaign-row">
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
                      <Progress campaign={campaign} />
                    </td>
                    <td>
                      <StatusPill code={campaign.status} />
                      <ScheduleLines campaign={campaign} language={shell.language} />
                    </td>
                    <td>{rotationText(campaign)}</td>
                    <td>
                      <div className="row-actions">
                        {rowActions(campaign.status).map((action) => {
                          const look = actionLooks[action];
                          return (
                            <button
                              key={action}
                              type="button"
                              className={look.danger ? "icon-button danger" : "icon-button"}
                              title={look.title}
                              aria-label={look.title}
                              onClick={() => act(action, campaign)}
                            >
                              <Icon name={look.mark} />
                            </button>
                          );
                        })}
                      </div>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      </section>
      {editing && (
        <CampaignEditor
          key={editing.campaign?.id ?? "new"}
          campaign={editing.campaign}
          onClose={() => setEditing(null)}
          onSaved={(c) => void saved(c)}
        />
      )}
      {flow && (
        <CampaignFlowDialog key={`${flow.kind}-${flow.campaign.id}`} flow={flow} onClose={() => setFlow(null)} />
      )}
      {deleting && <DeleteCampaignDialog campaign={deleting} onClose={() => setDeleting(null)} />}
    </div>
  );
}
