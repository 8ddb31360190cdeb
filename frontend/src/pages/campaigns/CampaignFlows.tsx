// Where a campaign leaves this page for its review (test send and final approval) or its start: after a save,
// from "Preview and final review" and from "Start or resume". A start from the list has no review dialog: it
// checks, asks about the daily limits when it must, starts, and ends.
import { useEffect, useRef, useState } from "react";
import { useShell } from "../../platform/ShellContext";
import type { Campaign } from "../../platform/types";
import { CampaignReviewDialog } from "./CampaignReviewDialog";
import { DailyLimitDialog, useStartFlow } from "./CampaignStartDialog";

export interface CampaignFlow {
  kind: "review" | "start";
  campaign: Campaign;
}

export function CampaignFlowDialog(props: { flow: CampaignFlow; onClose: () => void }) {
  const shell = useShell();
  const { flow, onClose } = props;
  const [campaign, setCampaign] = useState(flow.campaign);

  const report = async (answer: Campaign, notice: string, close = false) => {
    setCampaign(answer);
    if (close) onClose();
    await shell.reloadSharedData();
    shell.showNotice(notice);
  };
  const start = useStartFlow((answer, notice) => void report(answer, notice, true));

  // A start from the list begins at once, and only once for this hand-over.
  const begun = useRef(false);
  useEffect(() => {
    if (flow.kind !== "start" || begun.current) return;
    begun.current = true;
    void start.begin(flow.campaign).then((outcome) => {
      if (outcome === "failed") onClose();
    });
    // Only when the hand-over arrives.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const closeWarning = () => {
    start.dismiss();
    if (flow.kind === "start") onClose();
  };

  return (
    <>
      {flow.kind === "review" && (
        <CampaignReviewDialog
          campaign={campaign}
          starting={start.running}
          onReport={(answer, notice, close) => void report(answer, notice, close)}
          onStart={() => void start.begin(campaign)}
          onClose={onClose}
        />
      )}
      <DailyLimitDialog flow={start} onClose={closeWarning} />
    </>
  );
}
