// The agent editor: the agent's fields, its managed files once it is saved, and its save and delete.
import { useId, type Dispatch, type SetStateAction } from "react";
import { Icon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import type { Action } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import type { AutoReplyResource, SaveAutoReplyAgentInput } from "../../platform/types";
import { blankAgent, kilobytes } from "./autoReplyModel";
import { LanguageSuggestions } from "./LanguageSuggestions";
import { TextField } from "./TextField";
import { EnabledSwitch } from "./EnabledSwitch";

type Draft = SaveAutoReplyAgentInput;

function ResourceRows(props: { resources: AutoReplyResource[]; onDelete: (resource: AutoReplyResource) => void }) {
  return (
    <ul className="resource-rows">
      {props.resources.map((resource) => (
        <li key={resource.id} className="resource-row">
          <UserText className="resource-name" value={resource.displayName} />
          <span className="resource-detail">
            <span>{resource.kind === "knowledge" ? "Knowledge" : "Attachment"}</span>
            <span data-i18n-skip="">{` · ${kilobytes(resource.sizeBytes)}`}</span> <span>KB</span>
          </span>
          <button
            type="button"
            className="icon-button danger"
            title="Delete resource"
            aria-label="Delete resource"
            onClick={() => props.onDelete(resource)}
          >
            <Icon name="trash" />
          </button>
        </li>
      ))}
    </ul>
  );
}

export function AgentEditor(props: {
  draft: Draft;
  setDraft: Dispatch<SetStateAction<Draft>>;
  resources: AutoReplyResource[];
  action: Action;
  reload: () => Promise<void>;
}) {
  const shell = useShell();
  const { draft, setDraft, action } = props;
  const languagesId = useId();
  const contextId = useId();
  const set = (patch: Partial<Draft>) => setDraft((current) => ({ ...current, ...patch }));
  const agentId = draft.id ?? null;

  const remove = async () => {
    if (agentId === null) return;
    try {
      if (!(await commands.confirmMessage(translateText("Delete this AI agent?", shell.language)))) return;
      await commands.deleteAutoReplyAgent(agentId);
      setDraft(blankAgent);
      await props.reload();
    } catch (error) {
      shell.showError(error);
    }
  };

  const addFile = async (kind: "knowledge" | "attachment") => {
    if (agentId === null) return;
    const title = kind === "knowledge" ? "Select a knowledge file" : "Select an attachment";
    try {
      const path = await commands.chooseOpenPath({ title: translateText(title, shell.language) });
      if (path === null) return;
      await commands.addAutoReplyResource("agent", agentId, path, kind);
      await props.reload();
      shell.showNotice("Managed resource added.");
    } catch (error) {
      shell.showError(error);
    }
  };

  const deleteFile = async (resource: AutoReplyResource) => {
    try {
      await commands.deleteAutoReplyResource(resource.id);
      await props.reload();
    } catch (error) {
      shell.showError(error);
    }
  };

  const save = () =>
    action.run(async () => {
      await commands.saveAutoReplyAgent(draft);
      await props.reload();
      setDraft(blankAgent);
      return "AI agent saved.";
    });

  return (
    <section className="panel agent-editor" aria-labelledby="agent-editor-heading">
      <header className="panel-header">
        <div>
          <h2 id="agent-editor-heading">{agentId !== null ? "Edit AI agent" : "Create AI agent"}</h2>
          <p>Instructions cannot override Quillstone’s built-in confidentiality safeguards.</p>
        </div>
        {agentId !== null && (
          <button
            type="button"
            className="icon-button danger"
            title="Delete agent"
            aria-label="Delete agent"
            onClick={() => void remove()}
          >
            <Icon name="trash" />
          </button>
        )}
      </header>
      <div className="form-grid">
        <TextField label="Agent name" value={draft.name} onChange={(name) => set({ name })} />
        <TextField
          label="Default language"
          value={draft.defaultLanguage}
          placeholder="en"
          list={languagesId}
          help="Used when the contact language is missing or unclear."
          onChange={(defaultLanguage) => set({ defaultLanguage })}
        />
      </div>
      <LanguageSuggestions id={languagesId} />
      <TextField
        label="Description and routing keywords"
        value={draft.description}
        placeholder="Product setup and troubleshooting"
        onChange={(description) => set({ description })}
      />
      <TextField
        label="Agent prompt"
        multiline
        value={draft.prompt}
        placeholder="Explain what this support agent should do and how it should reply."
        onChange={(prompt) => set({ prompt })}
      />
      <div className="form-grid">
        <TextField
          label="Allowed topics"
          multiline
          value={draft.allowedTopics}
          placeholder="Quillstone setup, features, troubleshooting"
          onChange={(allowedTopics) => set({ allowedTopics })}
        />
        <TextField
          label="Blocked topics"
          multiline
          value={draft.blockedTopics}
          placeholder="Legal advice, refunds, account credentials"
          onChange={(blockedTopics) => set({ blockedTopics })}
        />
      </div>
      <div className="form-grid">
        <div className="field">
          <label htmlFor={contextId}>Previous messages to include</label>
          <input
            id={contextId}
            type="number"
            min={1}
            max={30}
            value={draft.contextMessages === 0 ? "" : draft.contextMessages}
            onChange={(event) => set({ contextMessages: Number(event.target.value) })}
          />
        </div>
        <EnabledSwitch
          label="Agent enabled"
          description="Disabled agents remain saved but cannot reply."
          checked={draft.enabled}
          onChange={(enabled) => set({ enabled })}
          className="agent-switch"
        />
      </div>
      {agentId !== null && (
        <section className="managed-resources" aria-labelledby="managed-resources-heading">
          <header className="managed-resources-head">
            <h3 id="managed-resources-heading">Managed resources</h3>
            <div className="row-actions">
              <button type="button" className="button secondary" onClick={() => void addFile("knowledge")}>
                Knowledge
              </button>
              <button type="button" className="button secondary" onClick={() => void addFile("attachment")}>
                Attachment
              </button>
            </div>
          </header>
          <ResourceRows resources={props.resources} onDelete={(resource) => void deleteFile(resource)} />
        </section>
      )}
      <div className="modal-actions">
        <button type="button" className="button secondary" onClick={() => setDraft(blankAgent)}>
          New agent
        </button>
        <button type="button" className="button primary" disabled={action.busy} onClick={() => void save()}>
          Save agent
        </button>
      </div>
    </section>
  );
}
