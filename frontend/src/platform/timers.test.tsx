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

function SyncProbe(props: { reload: () => Promise<void>; listId: number }) {
  useAutomaticContactSync(true, props.reload, [props.listId]);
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
});
