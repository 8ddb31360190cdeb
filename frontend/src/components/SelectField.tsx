// A labelled choice. The label names the control by its id rather than by wrapping it, so that the control's
// accessible name is the label alone and not the label followed by the chosen option's text.
import { useId } from "react";

export function SelectField(props: {
  label: string;
  value: string;
  // `userText` marks a label that is the user's own (an account or template name): shown as it is, never translated.
  options: { value: string; label: string; userText?: boolean }[];
  onChange: (value: string) => void;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <select
        id={id}
        value={props.value}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.target.value)}
      >
        {props.options.map((option) => (
          <option key={option.value} value={option.value} data-i18n-skip={option.userText ? "" : undefined}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}
