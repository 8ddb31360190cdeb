// The Auto Reply page: AI agents with their files and the dry run, reply rules, the assignment of agents or rules
// to each receive account, and the history of automatic replies.
import { useCallback, useRef, useState } from "react";
import { Icon } from "../../components/Icon";
import { onTabListKeyDown, tabStop } from "../../components/tabKeys";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import { AgentsTab } from "./AgentsTab";
import { AssignmentsTab } from "./AssignmentsTab";
import { HistoryTab } from "./HistoryTab";
import { RuleBuilderTab } from "./RuleBuilderTab";
import { useAutoReplyLists } from "./useAutoReplyLists";
import "./AutoReplyPage.css";

type TabId = "agents" | "rules" | "accounts" | "history";

const tabs: { id: TabId; label: string }[] = [
  { id: "agents", label: "AI agents" },
  { id: "rules", label: "Rule builder" },
  { id: "accounts", label: "Account assignments" },
  { id: "history", label: "History" },
];

export function AutoReplyPage() {
  const shell = useShell();
  const { lists, loaded, reload, replaceAssignment } = useAutoReplyLists(shell.showError);
  const [tab, setTab] = useState<TabId>("agents");
  const ruleChanged = useRef(false);
  const rememberRuleChanges = useCallback((changed: boolean) => {
    ruleChanged.current = changed;
  }, []);

  const choose = async (next: TabId) => {
    if (next === tab) return;
    if (tab === "rules" && ruleChanged.current) {
      const leave = await commands.confirmMessage(translateText("Discard unsaved rule changes?", shell.language));
      if (!leave) return;
    }
    ruleChanged.current = false;
    setTab(next);
  };

  return (
    <div className="auto-reply-page">
      <section className="hero-strip auto-reply-intro">
        <div>
          <span className="hero-eyebrow">Customer communication</span>
          <h2>Auto Reply</h2>
          <p>Reply to supported incoming messages with guarded AI agents or predictable multilingual rules.</p>
        </div>
        <div className="auto-reply-local">
          <Icon name="shield" />
          <div>
            <strong>Local control</strong>
            <p>Only managed knowledge and selected conversation context are shared with your AI provider.</p>
          </div>
        </div>
      </section>
      <div className="page-tabs" role="tablist" aria-label="Auto Reply" onKeyDown={onTabListKeyDown}>
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`auto-reply-tab-${t.id}`}
            aria-selected={tab === t.id}
            tabIndex={tabStop(tab === t.id)}
            aria-controls={`auto-reply-panel-${t.id}`}
            className={`page-tab${tab === t.id ? " is-active" : ""}`}
            onClick={() => void choose(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>
      {/* The agent draft, the dry run and the history filters stay while the page is shown; the rule draft lives
          only while its tab is. */}
      <div
        role="tabpanel"
        id="auto-reply-panel-agents"
        aria-labelledby="auto-reply-tab-agents"
        hidden={tab !== "agents"}
      >
        <AgentsTab lists={lists} reload={reload} />
      </div>
      <div role="tabpanel" id="auto-reply-panel-rules" aria-labelledby="auto-reply-tab-rules" hidden={tab !== "rules"}>
        {tab === "rules" && <RuleBuilderTab rules={lists.rules} reload={reload} onChangedState={rememberRuleChanges} />}
      </div>
      <div
        role="tabpanel"
        id="auto-reply-panel-accounts"
        aria-labelledby="auto-reply-tab-accounts"
        hidden={tab !== "accounts"}
      >
        <AssignmentsTab lists={lists} loaded={loaded} onSaved={replaceAssignment} />
      </div>
      <div
        role="tabpanel"
        id="auto-reply-panel-history"
        aria-labelledby="auto-reply-tab-history"
        hidden={tab !== "history"}
      >
        <HistoryTab history={lists.history} loaded={loaded} reload={reload} />
      </div>
    </div>
  );
}
