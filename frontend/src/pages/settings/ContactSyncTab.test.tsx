import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import type { ContactSyncStatus } from "../../platform/types";
import { eventually } from "../../test/eventually";
import { stubProgram, type Answer } from "../../test/program";
import { ContactSyncTab } from "./ContactSyncTab";

const peer = (appId: string, detected: boolean, enabled: boolean) => ({
  appId,
  name: appId[0].toUpperCase() + appId.slice(1),
  detected,
  enabled,
});

const status = (peers: ReturnType<typeof peer>[], lastSyncAt: number | null = null): ContactSyncStatus => ({
  supported: true,
  mode: "manual",
  peers,
  lastSyncAt,
});

function render(answer: (name: string, args: Record<string, unknown>) => Answer) {
  const calls = stubProgram(answer);
  const host = document.createElement("div");
  document.body.appendChild(host);
  const changed = vi.fn();
  act(() => createRoot(host).render(<ContactSyncTab onContactsChanged={changed} />));
  const button = (text: string) => [...host.querySelectorAll("button")].find((b) => b.textContent?.includes(text));
  const switchOf = (name: string) => host.querySelector<HTMLInputElement>(`input[role=switch][aria-label="${name}"]`);
  const click = (element: Element) => act(async () => (element as HTMLElement).click());
  return { calls, host, changed, button, switchOf, click };
}

it("shows only the empty line when no companion is detected", async () => {
  const tab = render(() => ({ body: status([peer("prowlmere", false, false)]) }));
  expect(tab.host.textContent).toContain("Checking installed applications…");
  await eventually(() => expect(tab.host.textContent).toContain("No supported companion apps were detected"));
  expect(tab.host.querySelector("input")).toBeNull();
  expect(tab.button("Sync now")).toBeUndefined();
});

it("lets an enabled peer that is no longer installed be switched off, never on", async () => {
  let current = status([peer("prowlmere", true, false), peer("corvalen", false, true), peer("vantrell", false, false)]);
  const tab = render((name, args) => {
    if (name === "contact_sync_update") {
      const input = args.input as { appId: string; enabled: boolean };
      current = {
        ...current,
        peers: current.peers.map((p) => (p.appId === input.appId ? { ...p, enabled: input.enabled } : p)),
      };
    }
    return { body: current };
  });
  await eventually(() => expect(tab.switchOf("Corvalen")).not.toBeNull());
  expect(tab.host.textContent).toContain("Not synced yet");
  expect(tab.switchOf("Corvalen")!.disabled).toBe(false);
  expect(tab.switchOf("Vantrell")!.disabled).toBe(true);
  expect(tab.button("Sync now")!.disabled).toBe(false);
  await tab.click(tab.switchOf("Corvalen")!);
  await eventually(() => expect(tab.switchOf("Corvalen")!.checked).toBe(false));
  expect(tab.calls.at(-1)).toEqual([
    "contact_sync_update",
    { input: { mode: "manual", appId: "corvalen", enabled: false } },
  ]);
  expect(tab.switchOf("Corvalen")!.disabled).toBe(true);
  expect(tab.button("Sync now")!.disabled).toBe(true);
});

it("shows a refused change and keeps the switch as it was", async () => {
  const tab = render((name) =>
    name === "contact_sync_update"
      ? { status: 400, body: "Prowlmere is not installed on this device." }
      : { body: status([peer("prowlmere", true, false)]) },
  );
  await eventually(() => expect(tab.switchOf("Prowlmere")).not.toBeNull());
  await tab.click(tab.switchOf("Prowlmere")!);
  await eventually(() =>
    expect(tab.host.querySelector("[role=alert]")?.textContent).toBe("Prowlmere is not installed on this device."),
  );
  expect(tab.switchOf("Prowlmere")!.checked).toBe(false);
});

it("reports a Sync now and reloads contacts only when some came in", async () => {
  const results = [
    { published: 2, applied: 0, archived: 0, deleted: 0, skipped: 1, completedAt: 5 },
    { published: 0, applied: 1, archived: 1, deleted: 1, skipped: 0, completedAt: 6 },
  ];
  const tab = render((name) =>
    name === "contact_sync_run" ? { body: results.shift() } : { body: status([peer("prowlmere", true, true)], 5) },
  );
  await eventually(() => expect(tab.button("Sync now")?.disabled).toBe(false));
  await tab.click(tab.button("Sync now")!);
  await eventually(() =>
    expect(tab.host.querySelector("[role=status]")?.textContent).toBe(
      "Contact Sync completed. 2 local changes published; 0 incoming changes applied.",
    ),
  );
  expect(tab.changed).not.toHaveBeenCalled();
  await tab.click(tab.button("Sync now")!);
  await eventually(() => expect(tab.host.querySelector("[role=status]")?.textContent).toContain("3 incoming changes"));
  expect(tab.changed).toHaveBeenCalledTimes(1);
  expect(tab.calls.filter(([name]) => name === "contact_sync_run")[0][1]).toEqual({ automatic: false });
});
