// The AI routing dry run: which agent would answer a sample message, and whether the checks let it through,
// without calling an AI provider or sending anything.
import { useId, type Dispatch, type SetStateAction } from "react";
import { UserText } from "../../components/UserText";
import type { Action } from "../../components/useAction";
import * as commands from "../../platform/commands";
import type { AutoReplyAiPreview, AutoReplyAssignment, PreviewAutoReplyAiInput } from "../../platform/types";
import { isAiInUse } from "./autoReplyModel";
import { LanguageSuggestions } from "./LanguageSuggestions";
import { TextField } from "./TextField";

function Pair(props: { label: string; values: string[] | string }) {
  const values = Array.isArray(props.values) ? props.values : [props.values];
  const shown = values.filter((value) => value !== "");
  return (
    <div className="dry-run-pair">
      <dt>{props.label}</dt>
      <dd>{shown.length === 0 ? <span>None</span> : <UserText value={shown.join(", ")} />}</dd>
    </div>
  );
}

function PreviewBox(props: { preview: AutoReplyAiPreview }) {
  const { preview } = props;
  return (
    <div className={`dry-run-result dry-run-result--${preview.decision}`} role="status">
      <UserText className="dry-run-agent" value={preview.agentName} />
      <p className="dry-run-routing">
        <span>Routing score</span>
        <span data-i18n-skip="">{`: ${preview.routingScore} · `}</span>
        <span>{preview.usedFallback ? "Fallback agent" : "Best routing match"}</span>
      </p>
      <dl className="dry-run-pairs">
        <div className="dry-run-pair">
          <dt>Decision</dt>
          <dd>{preview.decision === "ready" ? "Ready" : "Skip"}</dd>
        </div>
        <Pair label="Preferred language" values={preview.preferredLanguage} />
        <Pair label="Matched terms" values={preview.matchedTerms} />
        <Pair label="Knowledge" values={preview.knowledgeFiles} />
        <Pair label="Attachments" values={preview.attachmentFiles} />
      </dl>
      <p>{preview.detail}</p>
      {preview.warnings.map((warning, index) => (
        <p key={index} className="dry-run-warning">
          {warning}
        </p>
      ))}
    </div>
  );
}

export function DryRunPanel(props: {
  assignments: AutoReplyAssignment[];
  sample: PreviewAutoReplyAiInput;
  setSample: Dispatch<SetStateAction<PreviewAutoReplyAiInput>>;
  preview: AutoReplyAiPreview | null;
  setPreview: (preview: AutoReplyAiPreview | null) => void;
  action: Action;
}) {
  const { sample, setSample, action } = props;
  const accountId = useId();
  const languagesId = useId();
  const usable = props.assignments.filter(isAiInUse);
  const set = (patch: Partial<PreviewAutoReplyAiInput>) => setSample((current) => ({ ...current, ...patch }));

  const runTest = () => {
    props.setPreview(null);
    void action.run(async () => {
      props.setPreview(await commands.previewAutoReplyAi(sample));
    });
  };

  return (
    <section className="panel dry-run-panel" aria-labelledby="dry-run-heading">
      <header className="panel-header">
        <div>
          <h2 id="dry-run-heading">AI routing dry run</h2>
          <p>
            Test routing, safeguards, topics, language, and resources without calling an AI provider or sending email.
          </p>
        </div>
      </header>
      {usable.length === 0 ? (
        <div className="warning-box warning-box--caution">
          Enable an AI account assignment before running this test.
        </div>
      ) : (
        <>
          <div className="form-grid">
            <div className="field">
              <label htmlFor={accountId}>Receive account</label>
              <select
                id={accountId}
                value={sample.smtpAccountId}
                onChange={(event) => set({ smtpAccountId: Number(event.target.value) })}
              >
                {!usable.some((a) => a.smtpAccountId === sample.smtpAccountId) && <option value={0} />}
                {usable.map((a) => (
                  <option key={a.smtpAccountId} value={a.smtpAccountId} data-i18n-skip="">
                    {`${a.accountName} · ${a.accountEmail}`}
                  </option>
                ))}
              </select>
            </div>
            <TextField
              label="Sample sender"
              value={sample.senderEmail}
              onChange={(senderEmail) => set({ senderEmail })}
            />
            <TextField
              label="Contact language"
              value={sample.language}
              placeholder="Optional"
              list={languagesId}
              onChange={(language) => set({ language })}
            />
            <TextField label="Sample subject" value={sample.subject} onChange={(subject) => set({ subject })} />
          </div>
          <LanguageSuggestions id={languagesId} />
          <TextField label="Sample message" multiline rows={3} value={sample.body} onChange={(body) => set({ body })} />
          <div className="modal-actions">
            <button
              type="button"
              className="button primary"
              disabled={action.busy || sample.smtpAccountId === 0}
              onClick={runTest}
            >
              Run dry test
            </button>
          </div>
          {props.preview && <PreviewBox preview={props.preview} />}
        </>
      )}
    </section>
  );
}
