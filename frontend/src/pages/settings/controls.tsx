// The controls the settings tabs are built from.
import { useId, type ReactNode } from "react";
import { Field } from "../../platform/Field";

export function SectionHeader(props: { title: string; subtitle?: string }) {
  return (
    <header className="panel-header settings-section-header">
      <div>
        <h2>{props.title}</h2>
        {props.subtitle && <p>{props.subtitle}</p>}
      </div>
    </header>
  );
}

export function NumberField(props: {
  label: string;
  value: number;
  min?: number;
  max?: number;
  onChange: (value: number) => void;
}) {
  return (
    <Field label={props.label} className="field settings-field">
      {(control) => (
        <input
          {...control}
          type="number"
          min={props.min}
          max={props.max}
          value={Number.isFinite(props.value) ? String(props.value) : ""}
          onChange={(event) => {
            // An emptied field counts as 0; the program checks the ranges.
            const value = event.target.valueAsNumber;
            props.onChange(Number.isFinite(value) ? value : 0);
          }}
        />
      )}
    </Field>
  );
}

// Named by its label alone and described by its description (the label wraps both).
export function SwitchRow(props: {
  label: string;
  description: string;
  checked: boolean;
  onChange: (on: boolean) => void;
}) {
  const id = useId();
  return (
    <label className="settings-switch">
      <span className="settings-switch-text">
        <strong id={`${id}-label`}>{props.label}</strong>
        <small id={`${id}-note`}>{props.description}</small>
      </span>
      <input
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

export function Hint(props: { children: ReactNode }) {
  return <p className="settings-hint">{props.children}</p>;
}
