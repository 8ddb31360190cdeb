import type { Notice } from "./types";

// One notice at a time; its text is already translated, so the translator leaves it alone.
export function NoticeBar(props: { notice: Notice | null }) {
  if (!props.notice) return null;
  return (
    <div
      className={props.notice.isError ? "notice notice-error" : "notice"}
      role={props.notice.isError ? "alert" : "status"}
      data-i18n-skip=""
    >
      {props.notice.text}
    </div>
  );
}
