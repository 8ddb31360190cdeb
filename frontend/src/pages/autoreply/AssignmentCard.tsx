// One receive account's assignment: its mode and its agents or rules, edited on a copy and saved as a whole.
import { useEffect, useId, useState } from "react";
import { Icon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import type { AutoReplyAgent, AutoReplyAssignment, AutoReplyRule } from "../../platform/types";
import { agentOptions, moved, ruleOptions, withMode, type AutoReplyMode, type PickerOption } from "./autoReplyModel";
import { WorkerPicker } from "./WorkerPicker";

const modes: { value: AutoReplyMode; label: string }[] = [
  { value: "off", label: "Off" },
  { value: "ai", label: "AI agents" },
  { value: "rule", label: "Rule-based" },
];

// A chosen id that is no longer an option: its name when the worker still exists, else its number.
function unavailableName(id: number, workers: { id: number; name: string }[]): string {
  return workers.find((worker) => worker.id === id)?.name ?? `#${id}`;
}

function UnavailableMark() {
  return <span className="status-pill status-pill--failed">Disabled</span>;
}

function ChosenAgents(props: {
  ids: number[];
  options: PickerOption[];
  agents: AutoReplyAgent[];
  onChange: (ids: number[]) => void;
}) {
  const { ids } = props;
  if (ids.length === 0) return null;
  return (
    <ol className="chosen-workers">
      {ids.map((id, index) => {
        const available = props.options.some((option) => option.id === id);
        return (
          <li key={id} className="chosen-worker">
            <span data-i18n-skip="">{`${index + 1}. `}</span>
            <UserText value={unavailableName(id, props.agents)} />
            {index === 0 && <span className="chip">Fallback agent</span>}
            {!available && <UnavailableMark />}
            <span className="row-actions">
              <button
                type="button"
                className="icon-button"
                title="Move up"
                aria-label="Move up"
                disabled={index === 0}
                onClick={() => props.onChange(moved(ids, index, -1))}
              >
                <Icon name="arrowUp" />
              </button>
              <button
                type="button"
                className="icon-button"
                title="Move down"
                aria-label="Move down"
                disabled={index === ids.length - 1}
                onClick={() => props.onChange(moved(ids, index, 1))}
              >
                <Icon name="arrowDown" />
              </button>
              {!available && (
                <button
                  type="button"
                  className="icon-button danger"
                  title="Remove"
                  aria-label="Remove"
                  onClick={() => props.onChange(ids.filter((other) => other !== id))}
                >
                  <Icon name="close" />
                </button>
              )}
            </span>
          </li>
        );
      })}
    </ol>
  );
}

// The chosen rules that can no longer be picked, so that a refused save can be put right.
function UnavailableRules(props: {
  ids: number[];
  options: PickerOption[];
  rules: AutoReplyRule[];
  onChange: (ids: number[]) => void;
}) {
  const hidden = props.ids.filter((id) => !props.options.some((option) => option.id === id));
  if (hidden.length === 0) return null;
  return (
    <ul className="chosen-workers">
      {hidden.map((id) => (
        <li key={id} className="chosen-worker">
          <UserText value={unavailableName(id, props.rules)} />
          <UnavailableMark />
          <span className="row-actions">
            <button
              type="button"
              className="icon-button danger"
              title="Remove"
              aria-label="Remove"
              onClick={() => props.onChange(props.ids.filter((other) => other !== id))}
            >
              <Icon name="close" />
            </button>
          </span>
        </li>
      ))}
    </ul>
  );
}

export function AssignmentCard(props: {
  assignment: AutoReplyAssignment;
  agents: AutoReplyAgent[];
  rules: AutoReplyRule[];
  onSaved: (saved: AutoReplyAssignment) => void;
}) {
  const [edited, setEdited] = useState(props.assignment);
  const action = useAction();
  const modeId = useId();
  const loaded = JSON.stringify(props.assignment);
  // A new load of this account replaces the edited copy.
  useEffect(() => setEdited(JSON.parse(loaded) as AutoReplyAssignment), [loaded]);

  const agents = agentOptions(props.agents);
  const rules = ruleOptions(props.rules);
  let warning = "";
  if (edited.mode === "ai" && edited.agentIds.length === 0) warning = "Select at least one enabled AI agent.";
  if (edited.mode === "rule" && edited.ruleIds.length === 0) warning = "Select at least one enabled rule.";

  const save = () =>
    action.run(async () => {
      await commands.saveAutoReplyAssignment(edited);
      props.onSaved(edited);
      return "Account auto-reply assignment saved.";
    });

  return (
    <article className="panel assignment-card" aria-label={edited.accountName} data-account={edited.smtpAccountId}>
      <header className="assignment-head">
        <span className="avatar" aria-hidden="true" data-i18n-skip="">
          {edited.accountName.slice(0, 2).toUpperCase()}
        </span>
        <span className="assignment-identity">
          <UserText className="assignment-name" value={edited.accountName} />
          <UserText className="assignment-email" value={edited.accountEmail} />
        </span>
      </header>
      <div className="field">
        <label htmlFor={modeId}>Auto-reply mode</label>
        <select
          id={modeId}
          value={edited.mode}
          onChange={(event) => setEdited(withMode(edited, event.target.value as AutoReplyMode))}
        >
          {modes.map((mode) => (
            <option key={mode.value} value={mode.value}>
              {mode.label}
            </option>
          ))}
        </select>
      </div>
      {edited.mode === "ai" && (
        <>
          <WorkerPicker
            label="Assigned AI agents"
            options={agents}
            chosen={edited.agentIds}
            onChange={(agentIds) => setEdited({ ...edited, agentIds })}
          />
          <ChosenAgents
            ids={edited.agentIds}
            options={agents}
            agents={props.agents}
            onChange={(agentIds) => setEdited({ ...edited, agentIds })}
          />
          <p className="field-note">
            The first agent is the fallback and wins routing-score ties. Reorder agents to set this priority.
          </p>
        </>
      )}
      {edited.mode === "rule" && (
        <>
          <WorkerPicker
            label="Assigned rules · evaluated by priority"
            options={rules}
            chosen={edited.ruleIds}
            detailLabel="Priority"
            onChange={(ruleIds) => setEdited({ ...edited, ruleIds })}
          />
          <UnavailableRules
            ids={edited.ruleIds}
            options={rules}
            rules={props.rules}
            onChange={(ruleIds) => setEdited({ ...edited, ruleIds })}
          />
          <p className="field-note">Lower priority numbers run first. Only the first matching rule replies.</p>
        </>
      )}
      {warning !== "" && <p className="warning-box warning-box--caution">{warning}</p>}
      <div className="modal-actions">
        <button
          type="button"
          className="button primary"
          disabled={warning !== "" || action.busy}
          onClick={() => void save()}
        >
          Save assignment
        </button>
      </div>
    </article>
  );
}
