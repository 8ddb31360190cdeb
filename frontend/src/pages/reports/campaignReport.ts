// The open campaign report: kept by the shell so that it survives page changes, and refreshed every 2 s while the
// Reports page shows it.
import { useCallback, useState } from "react";
import * as commands from "../../platform/commands";
import { keepUnchanged } from "../../platform/keepUnchanged";
import type { CampaignReportState } from "../../platform/ShellContext";
import { usePoll } from "../../platform/timers";
import type { Campaign, CampaignReport, DashboardSummary } from "../../platform/types";

export const reportsPage = "Reports";

interface OpenReport {
  report: CampaignReport;
  refreshedAt: Date;
}

export function useCampaignReport(options: {
  running: boolean;
  currentPage: string;
  navigate: (page: string) => void;
  showError: (error: unknown) => void;
  // Receives the campaigns and dashboard summary that each refresh reads along with the report.
  applyRefresh: (campaigns: Campaign[], dashboardSummary: DashboardSummary) => void;
}): CampaignReportState {
  const { running, currentPage, navigate, showError, applyRefresh } = options;
  const [open, setOpen] = useState<OpenReport | null>(null);

  const openCampaignReport = useCallback(
    async (campaignId: number) => {
      try {
        const report = await commands.getCampaignReport(campaignId);
        setOpen({ report, refreshedAt: new Date() });
        navigate(reportsPage);
      } catch (error) {
        showError(error);
      }
    },
    [navigate, showError],
  );

  const dropCampaignReport = useCallback((campaignId: number) => {
    setOpen((current) => (current && current.report.campaign.id === campaignId ? null : current));
  }, []);

  const campaignId = open?.report.campaign.id ?? null;
  usePoll(
    running && currentPage === reportsPage && campaignId !== null,
    async (isCurrent) => {
      if (campaignId === null) return;
      try {
        const [report, campaigns, dashboardSummary] = await Promise.all([
          commands.getCampaignReport(campaignId),
          commands.listCampaigns(),
          commands.dashboardSummary(),
        ]);
        if (!isCurrent()) return;
        // Unchanged deliveries keep their identity, so the page redraws only what the sending loop changed.
        setOpen((current) =>
          current ? { report: keepUnchanged(current.report, report), refreshedAt: new Date() } : current,
        );
        applyRefresh(campaigns, dashboardSummary);
      } catch (error) {
        // Unlike the other polls, a failed report refresh is shown, each time; polling goes on.
        if (isCurrent()) showError(error);
      }
    },
    // Another report opened: its refresh starts anew.
    [campaignId],
  );

  return {
    campaignReport: open?.report ?? null,
    reportRefreshedAt: open?.refreshedAt ?? null,
    openCampaignReport,
    dropCampaignReport,
  };
}
