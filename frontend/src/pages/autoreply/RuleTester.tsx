// "Test rule without sending": the current draft, saved or not, against a sample message, inside the page.
import type { Dispatch, SetStateAction } from "react";
import { UserText } from "../../components/UserText";
import type { AutoReplyRule } from "../../platform/types";
import type { RuleDraft } from "./ruleModel";
import { testRule, type TesterResult, type TesterSample } from "./ruleTester";
import { TextField } from "./TextField";

function ResultBox(props: { result: TesterResult }) {
  const { result } = props;
  const blocked = result.matches && !result.winner?.isDraft;
  return (
    <div className={`rule-test-result${result.matches ? " is-match" : ""}`} role="status">
      <strong>
        {result.matches ? "This rule matches the sample message." : "This rule does not match the sample message."}
      </strong>
      <ul className="rule-test-conditions">
        {result.conditions.map((held, index) => (
          <li key={index} className={held ? "is-held" : "is-missed"}>
            <span data-i18n-skip="">{held ? "✓ " : "× "}</span>
            <span>{`Condition ${index + 1}`}</span>
          </li>
        ))}
      </ul>
      <p>
        {result.winner ? (
          <>
            <span>Winning rule</span>
            <span data-i18n-skip="">: </span>
            <UserText value={result.winner.name} />
            <span data-i18n-skip=""> · </span>
            <span>{`Priority ${result.winner.priority}`}</span>
          </>
        ) : (
          "No enabled rule matches this sample."
        )}
      </p>
      {blocked && (
        <p className="rule-test-warning">This rule would not reply because a higher-priority rule matches first.</p>
      )}
      {result.matches && (
        <div className="rule-test-reply">
          <p>
            <span>Selected reply language</span>
            <span data-i18n-skip="">: </span>
            {result.language !== "" ? <UserText value={result.language} /> : <span>Unavailable</span>}
          </p>
          <p className="rule-test-subject">
            {result.subject.trim() !== "" ? <UserText value={result.subject} /> : "No subject"}
          </p>
          <p className="rule-test-message">
            {result.message !== "" ? <UserText value={result.message} /> : "No usable reply message"}
          </p>
          {result.note !== "" && (
            <p>
              <span>Contact note</span>
              <span data-i18n-skip="">: </span>
              <UserText value={result.note} />
            </p>
          )}
        </div>
      )}
    </div>
  );
}

export function RuleTester(props: {
  rules: AutoReplyRule[];
  draft: RuleDraft;
  sample: TesterSample;
  setSample: Dispatch<SetStateAction<TesterSample>>;
  result: TesterResult | null;
  setResult: (result: TesterResult | null) => void;
}) {
  const { sample, setSample } = props;
  const set = (patch: Partial<TesterSample>) => setSample((current) => ({ ...current, ...patch }));
  return (
    <details className="rule-tester">
      <summary>Test rule without sending</summary>
      <p className="field-note">
        Use sample message details to verify conditions and language fallback. No email will be sent.
      </p>
      <div className="form-grid">
        <TextField label="Sender email" value={sample.sender} onChange={(sender) => set({ sender })} />
        <TextField
          label="Contact language code"
          value={sample.language}
          placeholder={props.draft.defaultLanguage}
          onChange={(language) => set({ language })}
        />
      </div>
      <TextField label="Subject" value={sample.subject} onChange={(subject) => set({ subject })} />
      <TextField label="Message body" multiline rows={3} value={sample.body} onChange={(body) => set({ body })} />
      <div className="modal-actions">
        <button
          type="button"
          className="button secondary"
          onClick={() => props.setResult(testRule(props.rules, props.draft, sample))}
        >
          Run test
        </button>
      </div>
      {props.result && <ResultBox result={props.result} />}
    </details>
  );
}
