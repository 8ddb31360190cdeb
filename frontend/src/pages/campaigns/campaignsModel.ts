// The rules of the campaign table: which campaigns the filters keep, what a row shows and which actions its
// status offers.
import type { Campaign } from "../../platform/types";

export const campaignStatuses = ["draft", "reviewed", "scheduled", "running", "paused", "completed", "cancelled"];

export interface CampaignFilters {
  search: string;
  audience: string;
  status: string;
}

// The names a campaign is filed under: its audiences, or the joined name when it has none listed.
function audiencesOf(campaign: Campaign): string[] {
  return campaign.listNames.length > 0 ? campaign.listNames : [campaign.listName];
}

// Every distinct audience name, sorted by character code as the audience choice lists them.
export function audienceOptions(campaigns: Campaign[]): string[] {
  const names = new Set<string>();
  for (const campaign of campaigns) for (const name of audiencesOf(campaign)) if (name !== "") names.add(name);
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

export function visibleCampaigns(campaigns: Campaign[], filters: CampaignFilters): Campaign[] {
  const wanted = filters.search.toLowerCase();
  return campaigns.filter(
    (campaign) =>
      campaign.name.toLowerCase().includes(wanted) &&
      (filters.audience === "" ||
        campaign.listNames.includes(filters.audience) ||
        campaign.listName === filters.audience) &&
      (filters.status === "" || campaign.status === filters.status),
  );
}

// Deliveries that reached an end: accepted, failed for good or held back by a suppression.
export function processedCount(campaign: Campaign): number {
  return campaign.successful + campaign.failed + campaign.suppressed;
}

export function progressPercent(campaign: Campaign): number {
  return campaign.total === 0 ? 0 : Math.round((processedCount(campaign) / campaign.total) * 100);
}

export function repeatText(campaign: Campaign): string | null {
  if (campaign.repeatAfterSeconds <= 0) return null;
  return `Repeats after ${Math.round(campaign.repeatAfterSeconds / 60)} min`;
}

export function rotationText(campaign: Campaign): string {
  return `${campaign.smtpAccounts.filter((account) => account.enabled).length} account(s)`;
}

export type RowAction = "pause" | "start" | "edit" | "review" | "cancel" | "reuse" | "report" | "delete";

// The row's buttons in the order they are shown.
export function rowActions(status: string): RowAction[] {
  const actions: RowAction[] = [];
  if (status === "running") actions.push("pause");
  if (status === "paused") actions.push("start");
  if (status === "draft" || status === "reviewed") actions.push("edit", "review");
  if (status !== "completed" && status !== "cancelled" && status !== "draft") actions.push("cancel");
  actions.push("reuse", "report", "delete");
  return actions;
}
