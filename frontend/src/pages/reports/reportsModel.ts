// The rules of the Reports page that are worth keeping apart from its markup: which rows of a long deliveries
// table are drawn, the suggested export name, and how codes are shown.

export interface RowWindow {
  start: number;
  end: number;
}

// The rows to draw for a scroll position: those in view plus `margin` rows on either side, as [start, end).
export function rowWindow(
  scrollTop: number,
  viewportHeight: number,
  rowHeight: number,
  count: number,
  margin: number,
): RowWindow {
  const top = Math.max(0, scrollTop);
  const first = Math.min(count, Math.floor(top / rowHeight));
  const last = Math.min(count, Math.ceil((top + Math.max(0, viewportHeight)) / rowHeight));
  return { start: Math.max(0, first - margin), end: Math.min(count, last + margin) };
}

// The campaign's name reduced to ASCII letters, digits, "_" and "-" (each other run becomes one "-"), so that
// the suggested file name is safe on every file system.
export function reportFileName(campaignName: string | null | undefined): string {
  const cleaned = (campaignName ?? "campaign")
    .replace(/[^A-Za-z0-9_-]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
  return `${cleaned === "" ? "campaign" : cleaned}-report.xlsx`;
}

export function attributionText(attribution: string): string {
  if (attribution === "message_id") return "Matched by Message-ID";
  if (attribution === "sender_fallback") return "Matched by sender";
  return "Unattributed";
}
