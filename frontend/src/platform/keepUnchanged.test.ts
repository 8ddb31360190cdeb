import { describe, expect, it } from "vitest";
import { keepUnchanged } from "./keepUnchanged";

const delivery = (id: number, status = "pending") => ({ id, status, smtpAccountName: null, attemptCount: 0 });

describe("keeping unchanged parts of re-read data", () => {
  it("answers the previous value itself when everything is equal", () => {
    const previous = { campaign: { id: 1, listIds: [1, 2] }, deliveries: [delivery(1), delivery(2)], count: 0 };
    const next = JSON.parse(JSON.stringify(previous)) as typeof previous;
    expect(keepUnchanged(previous, next)).toBe(previous);
  });

  it("gives a changed row a new object and every other row its old one", () => {
    const previous = { campaign: { id: 1 }, deliveries: [delivery(1), delivery(2), delivery(3)] };
    const next = { campaign: { id: 1 }, deliveries: [delivery(1), delivery(2, "successful"), delivery(3)] };
    const kept = keepUnchanged(previous, next);
    expect(kept).not.toBe(previous);
    expect(kept.campaign).toBe(previous.campaign);
    expect(kept.deliveries).not.toBe(previous.deliveries);
    expect(kept.deliveries[0]).toBe(previous.deliveries[0]);
    expect(kept.deliveries[1]).toEqual(delivery(2, "successful"));
    expect(kept.deliveries[2]).toBe(previous.deliveries[2]);
  });

  it.each([
    ["a longer list", [1, 2], [1, 2, 3]],
    ["a shorter list", [1, 2, 3], [1, 2]],
    ["a field added", { a: 1 }, { a: 1, b: 2 }],
    ["a field removed", { a: 1, b: 2 }, { a: 1 }],
    ["a field that became null", { a: { b: 1 } }, { a: null }],
    ["a record that became a list", { a: { 0: 1 } }, { a: [1] }],
  ])("sees %s as a change", (_name, previous, next) => {
    const kept = keepUnchanged<unknown>(previous, next);
    expect(kept).not.toBe(previous);
    expect(kept).toEqual(next);
  });
});
