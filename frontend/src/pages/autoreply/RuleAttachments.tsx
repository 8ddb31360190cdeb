// The saved rule's attachment files: which of them go with the reply, adding one and deleting one.
import { Icon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import type { AutoReplyResource } from "../../platform/types";
import { kilobytes } from "./autoReplyModel";

export function RuleAttachments(props: {
  saved: boolean;
  saving: boolean;
  resources: AutoReplyResource[];
  selected: number[];
  onToggle: (id: number) => void;
  onAdd: () => void;
  onDelete: (resource: AutoReplyResource) => void;
}) {
  return (
    <section className="rule-section" aria-labelledby="rule-attachments-heading">
      <header className="rule-section-head">
        <div>
          <h3 id="rule-attachments-heading">Reply attachments</h3>
          <p className="field-note">
            {props.saved
              ? "New attachments are selected automatically. Save the rule to apply changes."
              : "Save the rule once before adding attachments."}
          </p>
        </div>
        <button
          type="button"
          className="button secondary"
          disabled={props.saving || !props.saved}
          onClick={props.onAdd}
        >
          Add attachment
        </button>
      </header>
      {props.resources.length === 0 ? (
        <p className="field-note">No reply attachments added.</p>
      ) : (
        <ul className="resource-rows">
          {props.resources.map((resource) => (
            <li key={resource.id} className="resource-row">
              <label className="check-row resource-name">
                <input
                  type="checkbox"
                  checked={props.selected.includes(resource.id)}
                  onChange={() => props.onToggle(resource.id)}
                />
                <UserText value={resource.displayName} />
              </label>
              <span className="resource-detail">
                <span data-i18n-skip="">{kilobytes(resource.sizeBytes)}</span> <span>KB</span>
              </span>
              <button
                type="button"
                className="icon-button danger"
                title="Delete attachment"
                aria-label="Delete attachment"
                onClick={() => props.onDelete(resource)}
              >
                <Icon name="trash" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
