// The rule editor: name, priority, conditions, reply languages, contact note, attachments, tester and save.
import { useId, type Dispatch, type SetStateAction } from "react";
import { Icon } from "../../components/Icon";
import { useShell } from "../../platform/ShellContext";
import type { AutoReplyResource, AutoReplyRule } from "../../platform/types";
import { languageName } from "../../platform/utilities";
import { toggled } from "./autoReplyModel";
import { ReplyLanguages } from "./ReplyLanguages";
import { RuleAttachments } from "./RuleAttachments";
import { RuleConditions } from "./RuleConditions";
import type { RuleDraft } from "./ruleModel";
import { RuleTester } from "./RuleTester";
import type { TesterResult, TesterSample } from "./ruleTester";
import { EnabledSwitch } from "./EnabledSwitch";

export interface TesterState {
  rules: AutoReplyRule[];
  sample: TesterSample;
  setSample: Dispatch<SetStateAction<TesterSample>>;
  result: TesterResult | null;
  setResult: (result: TesterResult | null) => void;
}

export function RuleEditor(props: {
  draft: RuleDraft;
  edit: (next: RuleDraft) => void;
  changed: boolean;
  saving: boolean;
  selected: string;
  select: (code: string) => void;
  resources: AutoReplyResource[];
  onSave: () => void;
  onDelete: () => void;
  onAddAttachment: () => void;
  onDeleteAttachment: (resource: AutoReplyResource) => void;
  tester: TesterState;
}) {
  const shell = useShell();
  const { draft, edit } = props;
  const nameId = useId();
  const priorityId = useId();
  const priorityHelp = useId();
  const defaultId = useId();
  const defaultHelp = useId();
  const noteId = useId();
  const noteHelp = useId();
  const set = (patch: Partial<RuleDraft>) => edit({ ...draft, ...patch });
  const saved = draft.id !== null;

  return (
    <section className="panel rule-editor" aria-labelledby="rule-editor-heading">
      <header className="panel-header">
        <div>
          <h2 id="rule-editor-heading">{saved ? "Edit rule" : "Create rule"}</h2>
          <p>Build conditions visually, then add a reply for any language you need.</p>
        </div>
        {saved && (
          <button
            type="button"
            className="icon-button danger"
            title="Delete rule"
            aria-label="Delete rule"
            disabled={props.saving}
            onClick={props.onDelete}
          >
            <Icon name="trash" />
          </button>
        )}
      </header>
      <div className="form-grid">
        <div className="field">
          <label htmlFor={nameId}>Rule name</label>
          <input id={nameId} value={draft.name} onChange={(event) => set({ name: event.target.value })} />
        </div>
        <div className="field">
          <label htmlFor={priorityId}>Priority</label>
          <input
            id={priorityId}
            type="number"
            min={0}
            max={10000}
            value={draft.priority}
            aria-describedby={priorityHelp}
            onChange={(event) => set({ priority: event.target.value })}
          />
          <small id={priorityHelp} className="field-note">
            Lower numbers run first.
          </small>
        </div>
      </div>
      <fieldset className="settings-group">
        <legend>Match behavior</legend>
        <div className="segmented">
          {[
            { value: "all", label: "Match all conditions" },
            { value: "any", label: "Match any condition" },
          ].map((mode) => (
            <label key={mode.value} className="check-row">
              <input
                type="radio"
                name={`${nameId}-match`}
                checked={draft.matchMode === mode.value}
                onChange={() => set({ matchMode: mode.value })}
              />
              <span>{mode.label}</span>
            </label>
          ))}
        </div>
      </fieldset>
      <RuleConditions conditions={draft.conditions} onChange={(conditions) => set({ conditions })} />
      <ReplyLanguages draft={draft} edit={edit} selected={props.selected} select={props.select} />
      <div className="form-grid">
        <div className="field">
          <label htmlFor={defaultId}>Default reply language</label>
          <select
            id={defaultId}
            value={draft.defaultLanguage}
            aria-describedby={defaultHelp}
            onChange={(event) => set({ defaultLanguage: event.target.value })}
          >
            {draft.translations.map(([code]) => (
              <option key={code} value={code} data-i18n-skip="">
                {`${languageName(code, shell.language)} (${code})`}
              </option>
            ))}
          </select>
          <small id={defaultHelp} className="field-note">
            Used when the contact has no language or its reply is unavailable.
          </small>
        </div>
      </div>
      {/* A row of its own: the note's template needs the room of its placeholder in every language. */}
      <div className="field">
        <label htmlFor={noteId}>Contact note when matched</label>
        <input
          id={noteId}
          value={draft.noteTemplate}
          placeholder="Suggestion received: {{subject}}"
          aria-describedby={noteHelp}
          onChange={(event) => set({ noteTemplate: event.target.value })}
        />
        <small id={noteHelp} className="field-note">
          {"Supported variables: {{subject}} and {{email}}"}
        </small>
      </div>
      <RuleAttachments
        saved={saved}
        saving={props.saving}
        resources={props.resources}
        selected={draft.attachmentResourceIds}
        onToggle={(id) => set({ attachmentResourceIds: toggled(draft.attachmentResourceIds, id) })}
        onAdd={props.onAddAttachment}
        onDelete={props.onDeleteAttachment}
      />
      <RuleTester draft={draft} {...props.tester} />
      <footer className="rule-footer">
        <EnabledSwitch
          label="Rule enabled"
          description="Disabling the last usable rule turns affected accounts off."
          checked={draft.enabled}
          onChange={(enabled) => set({ enabled })}
        />
        {props.changed && <span className="status-pill status-pill--pending">Unsaved changes</span>}
        <button type="button" className="button primary" disabled={props.saving} onClick={props.onSave}>
          {props.saving ? "Saving…" : "Save rule"}
        </button>
      </footer>
    </section>
  );
}
