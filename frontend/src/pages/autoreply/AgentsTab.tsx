// The "AI agents" tab: the agent list with the folder import, the agent editor and the AI routing dry run.
import { useEffect, useState } from "react";
import { Icon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import type { AutoReplyAgent, AutoReplyAiPreview, SaveAutoReplyAgentInput } from "../../platform/types";
import { AgentEditor } from "./AgentEditor";
import { agentDraftOf, blankAgent, initialSample, isAiInUse } from "./autoReplyModel";
import { DryRunPanel } from "./DryRunPanel";
import type { AutoReplyLists } from "./useAutoReplyLists";

function AgentCard(props: { agent: AutoReplyAgent; active: boolean; onOpen: () => void }) {
  const { agent } = props;
  return (
    <button
      type="button"
      className={`agent-card${props.active ? " is-active" : ""}`}
      aria-pressed={props.active}
      onClick={props.onOpen}
    >
      <Icon name="bot" />
      <span className="agent-card-text">
        <UserText className="agent-card-name" value={agent.name} />
        {agent.description.trim() !== "" ? (
          <UserText className="agent-card-detail" value={agent.description} />
        ) : (
          <span className="agent-card-detail">No description</span>
        )}
        <span className="agent-card-detail">
          <span data-i18n-skip="">{agent.resources.length}</span> <span>managed resources</span>
        </span>
      </span>
    </button>
  );
}

export function AgentsTab(props: { lists: AutoReplyLists; reload: () => Promise<void> }) {
  const shell = useShell();
  const action = useAction();
  const [draft, setDraft] = useState<SaveAutoReplyAgentInput>(blankAgent);
  const [sample, setSample] = useState(initialSample);
  const [preview, setPreview] = useState<AutoReplyAiPreview | null>(null);
  const { agents, assignments } = props.lists;

  // The dry run starts on the first account that answers with AI agents.
  useEffect(() => {
    const first = assignments.find(isAiInUse);
    if (first)
      setSample((current) =>
        current.smtpAccountId === 0 ? { ...current, smtpAccountId: first.smtpAccountId } : current,
      );
  }, [assignments]);

  const importFolder = async () => {
    const title = translateText("Select an agent folder containing agent.md", shell.language);
    let folder: string | null;
    try {
      folder = await commands.chooseOpenPath({ title, directory: true });
    } catch (error) {
      shell.showError(error);
      return;
    }
    if (folder === null) return;
    await action.run(async () => {
      await commands.importAutoReplyAgentFolder(folder);
      await props.reload();
      return "Agent folder imported.";
    });
  };

  return (
    <>
      <div className="agents-layout">
        <section className="panel agent-list-panel" aria-labelledby="agent-list-heading">
          <header className="panel-header">
            <div>
              <h2 id="agent-list-heading">AI agents</h2>
              <p>Each agent has its own role, knowledge, safeguards and attachments.</p>
            </div>
            <button
              type="button"
              className="button secondary"
              disabled={action.busy}
              onClick={() => void importFolder()}
            >
              <Icon name="folder" /> Import folder
            </button>
          </header>
          {agents.length === 0 ? (
            <div className="empty-state">
              <strong>No AI agents yet</strong>
              <p>Create one with a prompt or import a folder containing agent.md.</p>
            </div>
          ) : (
            <div className="agent-cards">
              {agents.map((agent) => (
                <AgentCard
                  key={agent.id}
                  agent={agent}
                  active={draft.id === agent.id}
                  onOpen={() => setDraft(agentDraftOf(agent))}
                />
              ))}
            </div>
          )}
        </section>
        <AgentEditor
          draft={draft}
          setDraft={setDraft}
          resources={agents.find((agent) => agent.id === draft.id)?.resources ?? []}
          action={action}
          reload={props.reload}
        />
      </div>
      <DryRunPanel
        assignments={assignments}
        sample={sample}
        setSample={setSample}
        preview={preview}
        setPreview={setPreview}
        action={action}
      />
    </>
  );
}
