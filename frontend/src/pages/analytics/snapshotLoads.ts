// Which answers of the snapshot command the page takes: loads may overlap (a period change or a refresh while one
// runs), and only the latest one's answer, failure and end of loading count.
import type { AnalyticsSnapshot } from "../../platform/types";

export interface SnapshotState {
  snapshot: AnalyticsSnapshot | null;
  loading: boolean;
  error: string;
  latest: number;
}

export const initialSnapshotState: SnapshotState = { snapshot: null, loading: true, error: "", latest: 0 };

export type SnapshotOutcome = { snapshot: AnalyticsSnapshot } | { error: string };

// A new load, numbered above every earlier one, becomes the latest; the banner goes until this load fails.
export function startLoad(state: SnapshotState, request: number): SnapshotState {
  return { ...state, loading: true, error: "", latest: request };
}

// A failure keeps the last good snapshot on screen under the banner; a superseded answer changes nothing.
export function settleLoad(state: SnapshotState, request: number, outcome: SnapshotOutcome): SnapshotState {
  if (request !== state.latest) return state;
  if ("snapshot" in outcome) return { ...state, snapshot: outcome.snapshot, loading: false };
  return { ...state, error: outcome.error, loading: false };
}
