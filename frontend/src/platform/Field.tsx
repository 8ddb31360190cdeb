// A labelled form control with an optional note beneath it. The label names the control by its id rather than by
// wrapping it: a wrapping label names the control by everything inside it, so WebKitGTK read the placeholder or the
// value out as part of the name ("List name Product updates"). The note describes the control.
import { useId, type ReactNode } from "react";

export interface FieldControl {
  id: string;
  "aria-describedby"?: string;
}

export function Field(props: {
  label: ReactNode;
  note?: ReactNode;
  className?: string;
  labelClassName?: string;
  // Draws the control with the id and description it is given.
  children: (control: FieldControl) => ReactNode;
}) {
  const id = useId();
  const noteId = `${id}-note`;
  return (
    <div className={props.className ?? "field"}>
      <label htmlFor={id} className={props.labelClassName}>
        {props.label}
      </label>
      {props.children({ id, "aria-describedby": props.note ? noteId : undefined })}
      {props.note && (
        <small className="field-note" id={noteId}>
          {props.note}
        </small>
      )}
    </div>
  );
}
