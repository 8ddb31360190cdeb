// The "Account assignments" tab: one card per receive account.
import { Icon } from "../../components/Icon";
import { useShell } from "../../platform/ShellContext";
import type { AutoReplyAssignment } from "../../platform/types";
import { AssignmentCard } from "./AssignmentCard";
import type { AutoReplyLists } from "./useAutoReplyLists";

// Auto replies answer only mail that a receive account brings in; without one there is nothing to assign, and a
// new user needs to be told where that account is added.
function NoReceiveAccount() {
  const shell = useShell();
  return (
    <div className="empty-state assignment-empty">
      <Icon name="inbox" />
      <strong>No receive account yet</strong>
      <p>
        Auto replies answer the mail that an IMAP receive account brings in. Add one on the Accounts page, on its
        Receive Account (IMAP) tab; it then shows here.
      </p>
      <button type="button" className="button primary" onClick={() => shell.navigate("Accounts", "imap")}>
        Add a receive account
      </button>
    </div>
  );
}

export function AssignmentsTab(props: {
  lists: AutoReplyLists;
  loaded: boolean;
  onSaved: (saved: AutoReplyAssignment) => void;
}) {
  const { assignments, agents, rules } = props.lists;
  return (
    <section aria-labelledby="assignments-heading">
      <header className="panel-header">
        <div>
          <h2 id="assignments-heading">Account assignments</h2>
          <p>
            Each receive account can use AI agents, rule-based replies, or remain off. AI and rules cannot run together.
          </p>
        </div>
      </header>
      {props.loaded && assignments.length === 0 ? (
        <NoReceiveAccount />
      ) : (
        <div className="assignment-cards">
          {assignments.map((assignment) => (
            <AssignmentCard
              key={assignment.smtpAccountId}
              assignment={assignment}
              agents={agents}
              rules={rules}
              onSaved={props.onSaved}
            />
          ))}
        </div>
      )}
    </section>
  );
}
