import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAutomaticContactSync, usePoll } from "./timers";

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function PollProbe(props: { active: boolean; tick: (isCurrent: () => boolean) => Promise<void> }) {
  usePoll(props.active, props.tick);
  return null;
}

describe("usePoll", () => {
  it("ticks at once and every 2 s while active, skips a tick while one is pending, and stops with its page", async () => {
    const resolvers: (() => void)[] = [];
    const tick = vi.fn(() => new Promise<void>((resolve) => resolvers.push(resolve)));
    act(() => root.render(<PollProbe active={true} tick={tick} />));
    expect(tick).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(4000));
    expect(tick).toHaveBeenCalledTimes(1); // the first call has not answered yet
    await act(async () => resolvers[0]());
    await act(async () => vi.advanceTimersByTime(2000));
    expect(tick).toHaveBeenCalledTimes(2);
    act(() => root.render(<PollProbe active={false} tick={tick} />));
    await act(async () => vi.advanceTimersByTime(10000));
    expect(tick).toHaveBeenCalledTimes(2);
  });

  it("tells a late answer that its page has been left", async () => {
    let isCurrent: () => boolean = () => true;
    const tick = vi.fn(async (current: () => boolean) => {
      isCurrent = current;
    });
    act(() => root.render(<PollProbe active={true} tick={tick} />));
    expect(isCurrent()).toBe(true);
    act(() => root.render(<PollProbe active={false} tick={tick} />));
    expect(isCurrent()).toBe(false);
  });
});

function SyncProbe(props: { reload: () => Promise<void>; listId: number; report?: (error: unknown) => void }) {
  useAutomaticContactSync(true, props.reload, [props.listId], props.report);
  return null;
}

function stubSync(answer: () => Promise<Response>) {
  const fetch = vi.fn(answer);
  vi.stubGlobal("fetch", fetch);
  return fetch;
}

function setVisibility(state: "visible" | "hidden") {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
}

describe("automatic contact sync", () => {
  it("never runs while hidden or while a pass is in flight, and reloads contacts only when something changed", async () => {
    setVisibility("hidden");
    const pending: ((r: Response) => void)[] = [];
    const fetch = stubSync(() => new Promise((resolve) => pending.push(resolve)));
    const reload = vi.fn(async () => undefined);
    act(() => root.render(<SyncProbe reload={reload} listId={1} />));
    await act(async () => vi.advanceTimersByTime(6000));
    expect(fetch).not.toHaveBeenCalled();

    setVisibility("visible");
    await act(async () => document.dispatchEvent(new Event("visibilitychange")));
    expect(reload).toHaveBeenCalledTimes(1);
    expect(fetch).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(6000));
    expect(fetch).toHaveBeenCalledTimes(1); // still in flight

    await act(async () => pending[0](new Response('{"applied":0,"archived":0,"deleted":0}')));
    expect(reload).toHaveBeenCalledTimes(1);
    await act(async () => vi.advanceTimersByTime(2000));
    expect(fetch).toHaveBeenCalledTimes(2);
    await act(async () => pending[1](new Response('{"applied":0,"archived":1,"deleted":0}')));
    expect(reload).toHaveBeenCalledTimes(2);
  });

  it("reports a failing pass once per sentence, and again after a pass succeeded", async () => {
    setVisibility("visible");
    const answers = [
      "Contact Sync data is invalid: x",
      "Contact Sync data is invalid: x",
      null,
      "Contact Sync data is invalid: x",
    ];
    stubSync(async () => {
      const sentence = answers.shift();
      return sentence
        ? new Response(JSON.stringify(sentence), { status: 400 })
        : new Response('{"published":0,"applied":0,"archived":0,"deleted":0,"skipped":0,"completedAt":1}');
    });
    const report = vi.fn();
    act(() => root.render(<SyncProbe reload={async () => undefined} listId={1} report={report} />));
    for (let i = 0; i < 4; i++) await act(async () => vi.advanceTimersByTime(2000));
    expect(report).toHaveBeenCalledTimes(2);
    expect(String(report.mock.calls[0][0])).toContain("Contact Sync data is invalid: x");
  });
});
