// The rule's conditions: field, operator and value, one row each.
import { Icon } from "../../components/Icon";
import type { AutoReplyRuleCondition } from "../../platform/types";
import { newCondition } from "./ruleModel";

const fields = [
  { value: "sender", label: "Sender email" },
  { value: "domain", label: "Sender domain" },
  { value: "subject", label: "Subject" },
  { value: "body", label: "Message body" },
  { value: "language", label: "Contact language" },
];

const operators = [
  { value: "contains", label: "Contains" },
  { value: "equals", label: "Equals" },
  { value: "starts_with", label: "Starts with" },
  { value: "ends_with", label: "Ends with" },
];

export function RuleConditions(props: {
  conditions: AutoReplyRuleCondition[];
  onChange: (conditions: AutoReplyRuleCondition[]) => void;
}) {
  const { conditions } = props;
  const change = (index: number, patch: Partial<AutoReplyRuleCondition>) =>
    props.onChange(conditions.map((c, i) => (i === index ? { ...c, ...patch } : c)));
  return (
    <section className="rule-section" aria-labelledby="rule-conditions-heading">
      <header className="rule-section-head">
        <h3 id="rule-conditions-heading">Conditions</h3>
        <button
          type="button"
          className="button secondary"
          onClick={() => props.onChange([...conditions, newCondition()])}
        >
          Add condition
        </button>
      </header>
      {conditions.map((condition, index) => (
        <div key={index} className="rule-condition" data-condition={index + 1}>
          <select
            aria-label="Condition field"
            value={condition.field}
            onChange={(event) => change(index, { field: event.target.value })}
          >
            {fields.map((f) => (
              <option key={f.value} value={f.value}>
                {f.label}
              </option>
            ))}
          </select>
          <select
            aria-label="Condition operator"
            value={condition.operator}
            onChange={(event) => change(index, { operator: event.target.value })}
          >
            {operators.map((o) => (
              <option key={o.value} value={o.value}>
                {o.label}
              </option>
            ))}
          </select>
          <input
            aria-label="Value to match"
            placeholder="Value to match"
            value={condition.value}
            onChange={(event) => change(index, { value: event.target.value })}
          />
          <button
            type="button"
            className="icon-button danger"
            title="Remove condition"
            aria-label="Remove condition"
            disabled={conditions.length <= 1}
            onClick={() => props.onChange(conditions.filter((_, i) => i !== index))}
          >
            <Icon name="trash" />
          </button>
        </div>
      ))}
    </section>
  );
}
