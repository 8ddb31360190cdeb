import { expect, it } from "vitest";
import type { AnalyticsSnapshot } from "../../platform/types";
import { initialSnapshotState, settleLoad, startLoad } from "./snapshotLoads";

const snapshot = (period: string) => ({ period, rangeLabel: period }) as AnalyticsSnapshot;

it("takes only the latest load's answer, failure and end of loading", () => {
  let state = startLoad(initialSnapshotState, 1);
  state = startLoad(state, 2);
  const superseded = settleLoad(state, 1, { snapshot: snapshot("hour") });
  expect(superseded).toBe(state);
  expect(settleLoad(state, 1, { error: "late" })).toBe(state);
  state = settleLoad(state, 2, { snapshot: snapshot("day") });
  expect(state).toMatchObject({ snapshot: { period: "day" }, loading: false, error: "", latest: 2 });
});

it("keeps the last good snapshot under a failure and clears the banner when the next load starts", () => {
  let state = settleLoad(startLoad(initialSnapshotState, 1), 1, { snapshot: snapshot("day") });
  state = settleLoad(startLoad(state, 2), 2, { error: "Google Analytics request failed (403 Forbidden): No." });
  expect(state).toMatchObject({ snapshot: { period: "day" }, loading: false });
  expect(state.error).toMatch(/403/);
  state = startLoad(state, 3);
  expect(state).toMatchObject({ snapshot: { period: "day" }, loading: true, error: "" });
});
