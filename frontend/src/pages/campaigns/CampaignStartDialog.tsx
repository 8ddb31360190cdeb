// Starting (or resuming) a campaign: the program first says whether the sending accounts can carry the audience
// today. When they cannot, nothing starts until the user turns the daily-limit override on in the warning dialog
// and presses its button.
import { useId, useState } from "react";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import type { Campaign, CampaignStartCheck } from "../../platform/types";

export type StartOutcome = "started" | "warned" | "failed";

export interface StartFlow {
  // The campaign and its check while the warning dialog waits for a decision.
  pending: { campaign: Campaign; check: CampaignStartCheck } | null;
  override: boolean;
  setOverride: (on: boolean) => void;
  // True from the check until the start has answered.
  running: boolean;
  starting: boolean;
  begin: (campaign: Campaign) => Promise<StartOutcome>;
  startWithOverride: () => Promise<void>;
  dismiss: () => void;
}

export function useStartFlow(onStarted: (campaign: Campaign, notice: string) => void): StartFlow {
  const [pending, setPending] = useState<StartFlow["pending"]>(null);
  const [override, setOverride] = useState(false);
  const checking = useAction();
  const starting = useAction();

  function start(campaign: Campaign, ignoreSmtpDailyLimit: boolean): Promise<boolean> {
    return starting.run(async () => {
      const answer = await commands.startCampaign(campaign.id, ignoreSmtpDailyLimit);
      setPending(null);
      setOverride(false);
      onStarted(
        answer,
        ignoreSmtpDailyLimit
          ? "Campaign started with the SMTP daily-limit override."
          : "Campaign started. Progress is saved after every recipient.",
      );
    });
  }

  async function begin(campaign: Campaign): Promise<StartOutcome> {
    const asked: { check?: CampaignStartCheck } = {};
    const answered = await checking.run(async () => {
      asked.check = await commands.checkCampaignStart(campaign.id);
    });
    if (!answered || !asked.check) return "failed";
    if (asked.check.willExceedDailyLimit) {
      setOverride(false);
      setPending({ campaign, check: asked.check });
      return "warned";
    }
    return (await start(campaign, false)) ? "started" : "failed";
  }

  return {
    pending,
    override,
    setOverride,
    running: checking.busy || starting.busy,
    starting: starting.busy,
    begin,
    startWithOverride: async () => {
      if (pending && override) await start(pending.campaign, true);
    },
    dismiss: () => {
      setPending(null);
      setOverride(false);
    },
  };
}

export function DailyLimitDialog(props: { flow: StartFlow; onClose: () => void }) {
  const { language } = useShell();
  const { flow } = props;
  const overrideSwitch = useId();
  if (!flow.pending) return null;
  const { check } = flow.pending;
  return (
    <Modal
      title="SMTP daily limit warning"
      description="The selected accounts may reach their configured daily limits before this campaign finishes."
      onClose={props.onClose}
      closeDisabled={flow.starting}
    >
      <div className="warning-box warning-box--caution" role="alert">
        <span className="warning-mark" aria-hidden="true">
          !
        </span>
        <div>
          <strong>Daily capacity is lower than the audience</strong>
          <small>{check.warning}</small>
        </div>
      </div>
      <dl className="limit-figures">
        <div>
          <dt>Campaign recipients</dt>
          <dd data-i18n-skip="">{check.recipientCount.toLocaleString(language)}</dd>
        </div>
        <div>
          <dt>Remaining daily capacity</dt>
          <dd data-i18n-skip="">{check.remainingDailyCapacity.toLocaleString(language)}</dd>
        </div>
      </dl>
      <label className="settings-switch">
        <span className="settings-switch-text">
          <span id={`${overrideSwitch}-label`}>Ignore SMTP daily limits for this run</span>
          <small id={`${overrideSwitch}-note`}>
            Quillstone will still respect each campaign-specific account limit. Your SMTP provider may reject or
            throttle excess mail.
          </small>
        </span>
        <input
          type="checkbox"
          role="switch"
          aria-labelledby={`${overrideSwitch}-label`}
          aria-describedby={`${overrideSwitch}-note`}
          className="switch-input"
          checked={flow.override}
          disabled={flow.starting}
          onChange={(event) => flow.setOverride(event.target.checked)}
        />
      </label>
      <div className="modal-actions">
        <button
          type="button"
          className="button primary"
          disabled={!flow.override || flow.starting}
          onClick={() => void flow.startWithOverride()}
        >
          {flow.starting ? (
            <>
              <span className="spinner" aria-hidden="true" />
              Starting campaign…
            </>
          ) : (
            "Start with limit override"
          )}
        </button>
      </div>
    </Modal>
  );
}
