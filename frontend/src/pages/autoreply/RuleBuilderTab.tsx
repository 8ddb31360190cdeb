// The "Rule builder" tab: the rule list, the rule editor with its unsaved-change snapshot, and the rule tester.
import { useEffect, useState } from "react";
import { UserText } from "../../components/UserText";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import type { AutoReplyResource, AutoReplyRule } from "../../platform/types";
import { sampleCustomerEmail } from "./autoReplyModel";
import { RuleEditor } from "./RuleEditor";
import {
  blankRule,
  byPriority,
  codesOf,
  draftOf,
  saveInputOf,
  saveRefusal,
  snapshotOf,
  type RuleDraft,
} from "./ruleModel";
import type { TesterResult, TesterSample } from "./ruleTester";

const initialSample: TesterSample = { sender: sampleCustomerEmail, subject: "", body: "", language: "" };

function firstLanguage(draft: RuleDraft): string {
  return codesOf(draft)[0] ?? draft.defaultLanguage;
}

function RuleCard(props: { rule: AutoReplyRule; active: boolean; onOpen: () => void }) {
  const { rule } = props;
  const languages =
    rule.translations && typeof rule.translations === "object" ? Object.keys(rule.translations).length : 0;
  return (
    <button
      type="button"
      className={`agent-card rule-card${props.active ? " is-active" : ""}`}
      aria-pressed={props.active}
      onClick={props.onOpen}
    >
      <span className="rule-priority" data-i18n-skip="">
        {rule.priority}
      </span>
      <span className="agent-card-text">
        <UserText className="agent-card-name" value={rule.name} />
        <span className="agent-card-detail">
          <span data-i18n-skip="">{rule.conditions.length}</span> <span>conditions</span>
          <span data-i18n-skip="">{` · ${languages}`}</span> <span>languages</span>
        </span>
        <span className="agent-card-detail">{rule.enabled ? "Enabled" : "Disabled"}</span>
      </span>
    </button>
  );
}

export function RuleBuilderTab(props: {
  rules: AutoReplyRule[];
  reload: () => Promise<void>;
  onChangedState: (changed: boolean) => void;
}) {
  const shell = useShell();
  const [draft, setDraft] = useState<RuleDraft>(blankRule);
  const [snapshot, setSnapshot] = useState(() => snapshotOf(blankRule()));
  const [selected, setSelected] = useState("en");
  const { busy: saving, run } = useAction();
  const [sample, setSample] = useState(initialSample);
  const [result, setResult] = useState<TesterResult | null>(null);
  const changed = snapshotOf(draft) !== snapshot;
  const { onChangedState } = props;
  useEffect(() => onChangedState(changed), [changed, onChangedState]);

  const load = (next: RuleDraft) => {
    setDraft(next);
    setSnapshot(snapshotOf(next));
    setSelected(firstLanguage(next));
    setResult(null);
  };
  const edit = (next: RuleDraft) => {
    setDraft(next);
    setResult(null);
  };
  const ask = async (question: string) => commands.confirmMessage(translateText(question, shell.language));

  const open = async (next: () => RuleDraft) => {
    try {
      if (changed && !(await ask("Discard unsaved rule changes?"))) return;
    } catch (error) {
      shell.showError(error);
      return;
    }
    load(next());
  };

  const save = async () => {
    const refusal = saveRefusal(draft, shell.language);
    if (refusal !== "") {
      shell.showError(refusal);
      return;
    }
    await run(async () => {
      const saved = await commands.saveAutoReplyRule(saveInputOf(draft));
      await props.reload();
      load(draftOf(saved));
      return "Auto-reply rule saved.";
    });
  };

  const remove = async () => {
    if (draft.id === null) return;
    try {
      if (
        !(await ask("Delete this auto-reply rule? Affected accounts will be turned off when no enabled rules remain."))
      )
        return;
      await commands.deleteAutoReplyRule(draft.id);
      load(blankRule());
      await props.reload();
      shell.showNotice("Auto-reply rule deleted.");
    } catch (error) {
      shell.showError(error);
    }
  };

  const addAttachment = async () => {
    const ruleId = draft.id;
    if (ruleId === null) {
      shell.showError("Save this rule before adding attachments.");
      return;
    }
    try {
      const path = await commands.chooseOpenPath({ title: translateText("Select an attachment", shell.language) });
      if (path === null) return;
      const added = await commands.addAutoReplyResource("rule", ruleId, path, "attachment");
      setDraft((current) =>
        current.attachmentResourceIds.includes(added.id)
          ? current
          : { ...current, attachmentResourceIds: [...current.attachmentResourceIds, added.id] },
      );
      setResult(null);
      await props.reload();
      shell.showNotice("Attachment added and selected. Save the rule to apply it.");
    } catch (error) {
      shell.showError(error);
    }
  };

  const deleteAttachment = async (resource: AutoReplyResource) => {
    const chosen = draft.attachmentResourceIds.includes(resource.id);
    const question = chosen
      ? "This attachment is included in the reply. Remove it from the rule and delete the managed copy?"
      : "Delete this managed attachment?";
    try {
      if (!(await ask(question))) return;
      await commands.deleteAutoReplyResource(resource.id);
      const next = { ...draft, attachmentResourceIds: draft.attachmentResourceIds.filter((id) => id !== resource.id) };
      setDraft(next);
      if (!changed) setSnapshot(snapshotOf(next));
      await props.reload();
      shell.showNotice("Managed attachment deleted.");
    } catch (error) {
      shell.showError(error);
    }
  };

  const rules = byPriority(props.rules);
  return (
    <div className="agents-layout">
      <section className="panel agent-list-panel" aria-labelledby="rule-list-heading">
        <header className="panel-header">
          <div>
            <h2 id="rule-list-heading">Rule-based replies</h2>
            <p>Lower priority numbers run first. Only the first matching rule replies.</p>
          </div>
          <button type="button" className="button secondary" onClick={() => void open(blankRule)}>
            New rule
          </button>
        </header>
        {rules.length === 0 ? (
          <div className="empty-state">
            <strong>No rules yet</strong>
            <p>Create a rule or test a draft without sending an email.</p>
          </div>
        ) : (
          <div className="agent-cards">
            {rules.map((rule) => (
              <RuleCard
                key={rule.id}
                rule={rule}
                active={draft.id === rule.id}
                onOpen={() => void open(() => draftOf(rule))}
              />
            ))}
          </div>
        )}
      </section>
      <RuleEditor
        draft={draft}
        edit={edit}
        changed={changed}
        saving={saving}
        selected={selected}
        select={setSelected}
        resources={(props.rules.find((rule) => rule.id === draft.id)?.resources ?? []).filter(
          (resource) => resource.kind === "attachment",
        )}
        onSave={() => void save()}
        onDelete={() => void remove()}
        onAddAttachment={() => void addAttachment()}
        onDeleteAttachment={(resource) => void deleteAttachment(resource)}
        tester={{ rules: props.rules, sample, setSample, result, setResult }}
      />
    </div>
  );
}
