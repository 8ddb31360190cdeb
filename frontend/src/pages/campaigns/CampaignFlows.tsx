// Where a campaign leaves this page for its review (test send and final approval) or its start: after a save,
// from "Preview and final review" and from "Start or resume". The review and start dialogs take the hand-over
// here; until they are built the hand-over opens nothing and the campaign stays as it is.
import type { Campaign } from "../../shell/types";

export interface CampaignFlow {
  kind: "review" | "start";
  campaign: Campaign;
}

export function CampaignFlowDialog(_props: { flow: CampaignFlow; onClose: () => void }) {
  return null;
}
