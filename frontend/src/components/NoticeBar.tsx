import { createPortal } from "react-dom";
import { useTopDialog } from "../platform/modalDialog";
import type { Notice } from "../platform/types";
import { Icon } from "./Icon";

// One notice at a time; its text is already translated, so the translator leaves it alone. While a dialog is open
// the notice is drawn inside it: a dialog's action may answer with a notice while it stays open, and the page
// beneath the dialog is inert.
export function NoticeBar(props: { notice: Notice | null }) {
  const dialog = useTopDialog();
  if (!props.notice) return null;
  const bar = (
    <div className={props.notice.isError ? "notice notice--error" : "notice"} role="status" data-i18n-skip="">
      <span className="notice-mark" aria-hidden="true">
        {props.notice.isError ? "!" : <Icon name="check" />}
      </span>
      <span>{props.notice.text}</span>
    </div>
  );
  return dialog ? createPortal(bar, dialog) : bar;
}
