import { useState } from "react";
import { createPortal } from "react-dom";
import { useOpenDialogs } from "../platform/modalDialog";
import type { Notice } from "../platform/types";
import { Icon } from "./Icon";

// One notice at a time; its text is already translated, so the translator leaves it alone.
//
// The page beneath an open dialog is inert and dimmed, so a notice that comes while a dialog is open (its action's
// answer, or news that arrived meanwhile) is drawn inside the topmost such dialog, in the place the dialog keeps for
// it under its header: there it never lies over the dialog's fields or actions. A notice that came before every
// open dialog belongs to the page and stays there, beneath them.
export function NoticeBar(props: { notice: Notice | null }) {
  const open = useOpenDialogs();
  const [arrival, setArrival] = useState({ notice: props.notice, open });
  if (arrival.notice !== props.notice) setArrival({ notice: props.notice, open });
  if (!props.notice) return null;
  const host = [...open].reverse().find((dialog) => arrival.open.includes(dialog));
  const bar = (
    <div className={props.notice.isError ? "notice notice--error" : "notice"} role="status" data-i18n-skip="">
      <span className="notice-mark" aria-hidden="true">
        {props.notice.isError ? "!" : <Icon name="check" />}
      </span>
      <span>{props.notice.text}</span>
    </div>
  );
  if (!host) return bar;
  return createPortal(bar, host.querySelector<HTMLElement>(":scope > .modal-notice-slot") ?? host);
}
