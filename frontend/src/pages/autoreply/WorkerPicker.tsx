// A drop-down of check boxes over the enabled agents or rules; ticking appends the id, unticking removes it.
import { useEffect, useId, useRef, useState } from "react";
import { Icon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import { pickerSummary, toggled, type PickerOption } from "./autoReplyModel";

export function WorkerPicker(props: {
  label: string;
  options: PickerOption[];
  chosen: number[];
  detailLabel?: string;
  onChange: (ids: number[]) => void;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLDivElement>(null);
  const labelId = useId();
  const listId = useId();
  const valueId = useId();

  // A press anywhere outside closes it.
  useEffect(() => {
    if (!open) return;
    const close = (event: PointerEvent) => {
      if (!anchor.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", close);
    return () => document.removeEventListener("pointerdown", close);
  }, [open]);

  const summary = pickerSummary(props.options, props.chosen);
  const count = /^(\d+) selected$/.exec(summary);
  const namesShown = summary !== "None selected" && !count;
  return (
    <div className="field worker-picker popover-anchor" ref={anchor}>
      <span id={labelId} className="field-label">
        {props.label}
      </span>
      <button
        type="button"
        className="worker-picker-line"
        aria-labelledby={`${labelId} ${valueId}`}
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => setOpen(!open)}
        onKeyDown={(event) => {
          if (event.key === "Escape") setOpen(false);
        }}
      >
        <span id={valueId}>{namesShown ? <UserText value={summary} /> : summary}</span>
        <Icon name="chevronDown" />
      </button>
      {open && (
        <div className="popover worker-picker-list" id={listId} role="group" aria-labelledby={labelId}>
          {props.options.length === 0 ? (
            <span className="field-note">No enabled options available.</span>
          ) : (
            props.options.map((option) => (
              <label key={option.id} className="check-row">
                <input
                  type="checkbox"
                  checked={props.chosen.includes(option.id)}
                  onChange={() => props.onChange(toggled(props.chosen, option.id))}
                />
                <span className="worker-picker-option">
                  <UserText value={option.name} />
                  {option.detail !== undefined && (
                    <small>
                      <span>{props.detailLabel}</span> <span data-i18n-skip="">{option.detail}</span>
                    </small>
                  )}
                </span>
              </label>
            ))
          )}
        </div>
      )}
    </div>
  );
}
