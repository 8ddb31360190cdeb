import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it } from "vitest";
import type { BridgeStatus } from "../../platform/types";
import { eventually } from "../../test/eventually";
import { stubProgram, type Answer } from "../../test/program";
import { knownBridgeErrorKey, SiblingConnectionTab } from "./SiblingConnectionTab";

const account = (id: string, name: string) => ({
  id,
  name,
  email: `${id}@example.test`,
  active: true,
  verified: true,
  incoming: false,
});

const bridge = (patch: Partial<BridgeStatus> = {}): BridgeStatus => ({
  accounts: [account("a", "Relay one"), account("b", "Relay two")],
  enabled: false,
  grants: 0,
  instanceId: "11111111-1111-4111-8111-111111111111",
  running: false,
  selected: [],
  ...patch,
});

type Args = { operation?: string; accountIds?: string[] | null; confirmed?: boolean; message?: string };

function render(answer: (name: string, args: Args) => Answer) {
  const calls = stubProgram((name, args) => answer(name, args as Args));
  const host = document.createElement("div");
  document.body.appendChild(host);
  act(() => createRoot(host).render(<SiblingConnectionTab />));
  const sharing = () => host.querySelector<HTMLInputElement>('input[aria-labelledby="prowlmere-sharing-label"]')!;
  const accountSwitch = (name: string) =>
    [...host.querySelectorAll("label")].find((l) => l.textContent?.includes(name))!.querySelector("input")!;
  const click = (element: HTMLElement) => act(async () => element.click());
  const operations = () => calls.filter(([n]) => n === "email_bridge_command").map(([, a]) => a as Args);
  const questions = () => calls.filter(([n]) => n === "shell_confirm").map(([, a]) => (a as Args).message);
  return { host, sharing, accountSwitch, click, operations, questions };
}

it("asks before sharing and sends nothing when the answer is no", async () => {
  let yes = false;
  let current = bridge();
  const tab = render((name, args) => {
    if (name === "shell_confirm") return { body: yes };
    if (args.operation === "enable") current = bridge({ enabled: true, running: true });
    return { body: current };
  });
  await eventually(() => expect(tab.host.textContent).toContain("Not connected."));
  await tab.click(tab.sharing());
  await eventually(() => expect(tab.questions()).toHaveLength(1));
  expect(tab.questions()[0]).toBe("Share the selected account names and addresses with Prowlmere?");
  await eventually(() => expect(tab.sharing().disabled).toBe(false));
  expect(tab.operations().map((o) => o.operation)).toEqual(["status"]);
  expect(tab.sharing().checked).toBe(false);

  yes = true;
  await tab.click(tab.sharing());
  await eventually(() => expect(tab.host.textContent).toContain("Sharing is enabled."));
  expect(tab.operations()[1]).toEqual({ operation: "enable", accountIds: null, confirmed: true });
  expect(tab.sharing().checked).toBe(true);
  // Sharing less needs no question.
  await tab.click(tab.sharing());
  await eventually(() => expect(tab.operations()).toHaveLength(3));
  expect(tab.operations()[2]).toEqual({ operation: "disable", accountIds: null, confirmed: true });
  expect(tab.questions()).toHaveLength(2);
});

it("asks before adding an account to the selection, never before removing one", async () => {
  let current = bridge({ selected: ["b"] });
  const tab = render((name, args) => {
    if (name === "shell_confirm") return { body: true };
    if (args.operation === "select") current = bridge({ selected: args.accountIds ?? [] });
    return { body: current };
  });
  await eventually(() => expect(tab.accountSwitch("Relay one").disabled).toBe(false));
  await tab.click(tab.accountSwitch("Relay one"));
  await eventually(() => expect(tab.accountSwitch("Relay one").checked).toBe(true));
  expect(tab.questions()).toEqual(["Share Relay one with Prowlmere?"]);
  expect(tab.operations()[1]).toEqual({ operation: "select", accountIds: ["b", "a"], confirmed: true });
  await eventually(() => expect(tab.accountSwitch("Relay two").disabled).toBe(false));
  await tab.click(tab.accountSwitch("Relay two"));
  await eventually(() => expect(tab.accountSwitch("Relay two").checked).toBe(false));
  expect(tab.operations()[2].accountIds).toEqual(["a"]);
  expect(tab.questions()).toHaveLength(1);
});

it("shows a failed change's text and the program's real state after it", async () => {
  const tab = render((name, args) => {
    if (name === "shell_confirm") return { body: true };
    if (args.operation === "enable") return { status: 400, body: "quil.port" };
    return { body: bridge() };
  });
  await eventually(() => expect(tab.sharing().disabled).toBe(false));
  await tab.click(tab.sharing());
  await eventually(() =>
    expect(tab.host.querySelector("[role=alert]")?.textContent).toBe(
      "The connection port is in use. Close the conflicting application and try again.",
    ),
  );
  expect(tab.operations().map((o) => o.operation)).toEqual(["status", "enable", "status"]);
  expect(tab.sharing().checked).toBe(false);
});

it("keeps the controls locked when even the status cannot be read", async () => {
  const tab = render(() => ({ status: 400, body: "quil.limit" }));
  await eventually(() => expect(tab.host.textContent).toContain("The connection limit was reached."));
  expect(tab.sharing().disabled).toBe(true);
  expect(tab.host.querySelector("fieldset")!.disabled).toBe(true);
  expect(tab.host.querySelector(".sibling-connection-count")!.textContent).toBe("0");
});

it("says so when no sending account exists", async () => {
  const tab = render(() => ({ body: bridge({ accounts: [] }) }));
  await eventually(() => expect(tab.host.textContent).toContain("No email accounts are configured."));
});

it("names only the rejections it knows and shows every other as unavailable", () => {
  const cases: [string, string][] = [
    ["quil.port", "quil.port"],
    ["quil.busy", "quil.busy"],
    ["quil.desktop", "quil.desktop"],
    ["quil.identity", "quil.unavailable"],
    ["quil.authorization", "quil.unavailable"],
    ["quil.consent", "quil.unavailable"],
    ["Unable to reach the program: timeout", "quil.unavailable"],
  ];
  for (const [rejection, key] of cases) expect(knownBridgeErrorKey(new Error(rejection))).toBe(key);
});
