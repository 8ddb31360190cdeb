// A labelled text box or multi-line box of the Auto Reply page, with an optional help line.
import { useId } from "react";

export function TextField(props: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  multiline?: boolean;
  rows?: number;
  list?: string;
  help?: string;
}) {
  const id = useId();
  const helpId = useId();
  const described = props.help ? helpId : undefined;
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      {props.multiline ? (
        <textarea
          id={id}
          rows={props.rows ?? 4}
          value={props.value}
          placeholder={props.placeholder}
          aria-describedby={described}
          onChange={(event) => props.onChange(event.target.value)}
        />
      ) : (
        <input
          id={id}
          value={props.value}
          placeholder={props.placeholder}
          list={props.list}
          aria-describedby={described}
          onChange={(event) => props.onChange(event.target.value)}
        />
      )}
      {props.help && (
        <small id={helpId} className="field-note">
          {props.help}
        </small>
      )}
    </div>
  );
}
