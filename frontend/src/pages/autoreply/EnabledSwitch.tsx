// The switch that keeps an agent or a rule saved but idle, with its line of explanation.
import { useId } from "react";

export function EnabledSwitch(props: {
  label: string;
  description: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  className?: string;
}) {
  const id = useId();
  return (
    <label className={`settings-switch ${props.className ?? ""}`} htmlFor={id}>
      <span className="settings-switch-text">
        <strong id={`${id}-label`}>{props.label}</strong>
        <small id={`${id}-note`}>{props.description}</small>
      </span>
      <input
        id={id}
        type="checkbox"
        role="switch"
        aria-labelledby={`${id}-label`}
        aria-describedby={`${id}-note`}
        className="switch-input"
        checked={props.checked}
        onChange={(event) => props.onChange(event.target.checked)}
      />
    </label>
  );
}
