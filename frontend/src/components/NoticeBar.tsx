import type { Notice } from "../platform/types";
import { Icon } from "./Icon";

// One notice at a time; its text is already translated, so the translator leaves it alone.
export function NoticeBar(props: { notice: Notice | null }) {
  if (!props.notice) return null;
  return (
    <div className={props.notice.isError ? "notice notice--error" : "notice"} role="status" data-i18n-skip="">
      <span className="notice-mark" aria-hidden="true">
        {props.notice.isError ? "!" : <Icon name="check" />}
      </span>
      <span>{props.notice.text}</span>
    </div>
  );
}
