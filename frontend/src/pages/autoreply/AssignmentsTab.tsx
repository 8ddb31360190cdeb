// The "Account assignments" tab: one card per receive account.
import type { AutoReplyAssignment } from "../../platform/types";
import { AssignmentCard } from "./AssignmentCard";
import type { AutoReplyLists } from "./useAutoReplyLists";

export function AssignmentsTab(props: { lists: AutoReplyLists; onSaved: (saved: AutoReplyAssignment) => void }) {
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
    </section>
  );
}
