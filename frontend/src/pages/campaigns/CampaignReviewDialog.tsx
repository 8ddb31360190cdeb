// The final review of a saved campaign: the frozen message as it will go out on the left; on the right the
// recipient filters, the test send, the approval, the schedule, the repeat interval and the start.
import { useId, useState, type ReactNode } from "react";
import { SelectField } from "../../components/SelectField";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { Campaign, SmtpAccount } from "../../platform/types";
import {
  defaultScheduleTime,
  previewDocument,
  previewFooter,
  repeatEntry,
  repeatInterval,
  repeatNotice,
  scheduleInstant,
  testAccounts,
  type RepeatEntry,
} from "./campaignReview";
import { Icon } from "../../components/Icon";

// How the dialog hands a command's answer to the page: the campaign as it is now, the notice to show, and
// whether the dialog is done.
export type ReviewReport = (campaign: Campaign, notice: string, close?: boolean) => void;

const consentOptions = [
  { value: "all", label: "All" },
  { value: "opt_in", label: "Opt-in (including Unknown)" },
  { value: "opt_out", label: "Opt-out" },
];
const statusOptions = [
  { value: "all", label: "All" },
  { value: "subscribed", label: "Subscribe" },
  { value: "unsubscribed", label: "Unsubscribe" },
];

function Envelope(props: { campaign: Campaign; unsubscribe: boolean }) {
  const { campaign } = props;
  const files = campaign.attachments.map((file) => file.filename).join(", ");
  const line = (label: string, value: ReactNode) => (
    <div>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
  return (
    <dl className="review-envelope">
      {line("Subject", <UserText value={campaign.subject} />)}
      {line("Audience", <UserText value={campaign.listName} />)}
      {line("Signature", campaign.signatureName ? <UserText value={campaign.signatureName} /> : "None")}
      {line("Attachments", files ? <UserText value={files} /> : "None")}
      {line("Unsubscribe", props.unsubscribe ? "Enabled for this campaign" : "Disabled for this campaign")}
    </dl>
  );
}

function Preview(props: { campaign: Campaign }) {
  const { settings } = useShell().data;
  const footer = previewFooter(settings, props.campaign);
  const unsubscribe = settings.unsubscribeMonitoringEnabled && props.campaign.unsubscribeEnabled;
  return (
    // It scrolls on its own in a short window, so the keyboard can reach it too.
    <div className="review-preview" role="region" aria-label="Preview" tabIndex={0}>
      <Envelope campaign={props.campaign} unsubscribe={unsubscribe} />
      {/* No permission at all: the campaign's HTML runs no script and cannot reach the page or its commands. */}
      <iframe
        className="review-frame"
        sandbox=""
        title="Campaign message preview"
        srcDoc={previewDocument(props.campaign, footer)}
      />
    </div>
  );
}

function Step(props: { number: number; done: boolean; title: string; hint: string; children?: ReactNode }) {
  return (
    <li className={`review-step${props.done ? " is-complete" : ""}`}>
      <span className="review-step-mark" aria-hidden="true">
        {props.done ? <Icon name="check" /> : props.number}
      </span>
      <div className="review-step-body">
        <h3>
          {props.title}
          {props.done && <span className="visually-hidden">{" Step complete"}</span>}
        </h3>
        <p className="field-note">{props.hint}</p>
        {props.children}
      </div>
    </li>
  );
}

function NumberInput(props: { label: string; value: string; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type="number"
        min={0}
        step={1}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </div>
  );
}

function TestStep(props: {
  campaign: Campaign;
  accounts: SmtpAccount[];
  busy: boolean;
  sending: boolean;
  onSend: (accountId: number, recipient: string) => void;
}) {
  const [accountId, setAccountId] = useState(() => props.accounts[0]?.id ?? 0);
  const [recipient, setRecipient] = useState(() => props.accounts[0]?.verificationRecipient ?? "");
  const recipientId = useId();
  const accountField = useId();
  const blocked = props.busy || recipient.trim() === "" || accountId === 0;
  return (
    <Step
      number={2}
      done={props.campaign.testSentAt !== null}
      title="Send a test"
      hint="Personalization uses Preview Recipient values."
    >
      <div className="field">
        <label htmlFor={recipientId}>Test recipient</label>
        <input id={recipientId} type="email" value={recipient} onChange={(event) => setRecipient(event.target.value)} />
      </div>
      <div className="field">
        <label htmlFor={accountField}>Test through SMTP</label>
        <select
          id={accountField}
          value={accountId === 0 ? "" : String(accountId)}
          onChange={(event) => setAccountId(Number(event.target.value))}
        >
          {props.accounts.map((account) => (
            <option key={account.id} value={account.id} data-i18n-skip="">
              {account.name}
            </option>
          ))}
        </select>
      </div>
      <button
        type="button"
        className="button secondary"
        disabled={blocked}
        onClick={() => props.onSend(accountId, recipient.trim())}
      >
        {props.sending ? (
          <>
            <span className="spinner" aria-hidden="true" />
            Sending test email…
          </>
        ) : (
          "Send test email"
        )}
      </button>
    </Step>
  );
}

function ScheduleBox(props: { approved: boolean; busy: boolean; onSchedule: (scheduledAt: string) => void }) {
  const [local, setLocal] = useState(() => defaultScheduleTime(new Date()));
  const id = useId();
  const instant = scheduleInstant(local);
  return (
    <section className="review-box">
      <div className="field">
        <label htmlFor={id}>Schedule for later</label>
        <input id={id} type="datetime-local" value={local} onChange={(event) => setLocal(event.target.value)} />
      </div>
      <button
        type="button"
        className="button secondary"
        disabled={props.busy || !props.approved || instant === null}
        onClick={() => instant && props.onSchedule(instant)}
      >
        Schedule campaign
      </button>
    </section>
  );
}

function RepeatBox(props: {
  campaign: Campaign;
  approved: boolean;
  busy: boolean;
  onSave: (seconds: number, notice: string) => void;
}) {
  const [entry, setEntry] = useState<RepeatEntry>(() => repeatEntry(props.campaign.repeatAfterSeconds));
  const interval = repeatInterval(entry);
  const change = (patch: Partial<RepeatEntry>) => setEntry((current) => ({ ...current, ...patch }));
  return (
    <section className="review-box">
      <h3>Repeat after campaign completes</h3>
      <p className="field-note">
        After every run finishes, Quillstone waits for this interval, resets the recipients, and automatically starts
        the campaign again.
      </p>
      <div className="repeat-fields">
        <NumberInput label="Days" value={entry.days} onChange={(days) => change({ days })} />
        <NumberInput label="Hours" value={entry.hours} onChange={(hours) => change({ hours })} />
        <NumberInput label="Minutes" value={entry.minutes} onChange={(minutes) => change({ minutes })} />
      </div>
      <button
        type="button"
        className="button secondary"
        disabled={props.busy || !props.approved}
        onClick={() => props.onSave(interval.totalMinutes * 60, repeatNotice(interval))}
      >
        {interval.totalMinutes > 0 ? "Save repeat interval" : "Disable repeating"}
      </button>
    </section>
  );
}

export function CampaignReviewDialog(props: {
  campaign: Campaign;
  // The start flow runs outside the dialog; while it does, nothing here may run beside it.
  starting: boolean;
  onReport: ReviewReport;
  onStart: () => void;
  onClose: () => void;
}) {
  const shell = useShell();
  const { campaign } = props;
  const [accounts] = useState(() => testAccounts(campaign, shell.data.smtpAccounts));
  const action = useAction();
  const [sending, setSending] = useState(false);
  // The filter pair asked for while its change is on its way; the campaign's own pair otherwise.
  const [askedFilters, setAskedFilters] = useState<[string, string] | null>(null);
  const busy = action.busy || props.starting;
  const approved = campaign.reviewedAt !== null;

  async function run(command: () => Promise<Campaign>, notice: string | ((answer: Campaign) => string), close = false) {
    await action.run(async () => {
      const answer = await command();
      props.onReport(answer, typeof notice === "string" ? notice : notice(answer), close);
    });
  }

  const consent = askedFilters?.[0] ?? campaign.recipientConsentFilter;
  const status = askedFilters?.[1] ?? campaign.recipientStatusFilter;
  const changeFilters = async (nextConsent: string, nextStatus: string) => {
    if (nextConsent === campaign.recipientConsentFilter && nextStatus === campaign.recipientStatusFilter) return;
    setAskedFilters([nextConsent, nextStatus]);
    await run(
      () => commands.setCampaignRecipientFilters(campaign.id, nextConsent, nextStatus),
      "Recipient filters updated. Send a new test before final approval.",
    );
    setAskedFilters(null);
  };

  const sendTest = async (accountId: number, recipient: string) => {
    setSending(true);
    await run(() => commands.testSendCampaign(campaign.id, accountId, recipient), `Test email sent to ${recipient}.`);
    setSending(false);
  };

  return (
    <Modal
      title="Preview & final campaign review"
      description="Verify the exact frozen content, test it through a selected SMTP server, then approve delivery."
      wide
      className="campaign-review-modal"
      onClose={props.onClose}
    >
      <div className="campaign-review">
        <Preview campaign={campaign} />
        <div className="review-panel">
          <div className="review-panel-steps">
            <section className="editor-section">
              <h3>Recipient filters</h3>
              <p className="field-note">Only matching contacts from the selected lists will be queued.</p>
              <div className="review-filters">
                <SelectField
                  label="Consent"
                  value={consent}
                  options={consentOptions}
                  disabled={busy}
                  onChange={(value) => void changeFilters(value, status)}
                />
                <SelectField
                  label="Status"
                  value={status}
                  options={statusOptions}
                  disabled={busy}
                  onChange={(value) => void changeFilters(consent, value)}
                />
              </div>
            </section>
            <ol className="review-steps">
              <Step
                number={1}
                done
                title="Draft saved"
                hint="Content and attachments are now a durable local snapshot."
              />
              <TestStep
                campaign={campaign}
                accounts={accounts}
                busy={busy}
                sending={sending}
                onSend={(accountId, recipient) => void sendTest(accountId, recipient)}
              />
              <Step
                number={3}
                done={approved}
                title="Approve final review"
                hint="This is required after the latest successful test."
              >
                <button
                  type="button"
                  className="button secondary"
                  disabled={busy || campaign.testSentAt === null || approved}
                  onClick={() =>
                    void run(() => commands.reviewCampaign(campaign.id), "Final campaign review approved.")
                  }
                >
                  {approved ? "Review approved" : "Approve this campaign"}
                </button>
              </Step>
            </ol>
            <ScheduleBox
              approved={approved}
              busy={busy}
              onSchedule={(scheduledAt) =>
                void run(
                  () => commands.scheduleCampaign(campaign.id, scheduledAt),
                  "Campaign scheduled. It will start automatically while Quillstone is running.",
                  true,
                )
              }
            />
            <RepeatBox
              campaign={campaign}
              approved={approved}
              busy={busy}
              onSave={(seconds, notice) => void run(() => commands.setCampaignRepeat(campaign.id, seconds), notice)}
            />
          </div>
          <button
            type="button"
            className="button primary review-start"
            disabled={busy || !approved}
            onClick={props.onStart}
          >
            Send campaign now
          </button>
        </div>
      </div>
      {sending && (
        <div className="status-toast" role="status">
          <span className="spinner" aria-hidden="true" />
          <div>
            <strong>Sending test email</strong>
            <small>Uploading attachments and waiting for the SMTP server. Large files can take longer.</small>
          </div>
        </div>
      )}
    </Modal>
  );
}
