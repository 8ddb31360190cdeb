import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import { CommandError } from "../../platform/bridge";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { Campaign, CampaignStartCheck } from "../../platform/types";
import { stubProgram, type Answer } from "../../test/program";
import { CampaignFlowDialog, type CampaignFlow } from "./CampaignFlows";
import { testCampaign } from "../../test/testCampaign";

const accounts = [
  { id: 2, name: "Relay two", verificationRecipient: "two@example.test" },
  { id: 1, name: "Relay one", verificationRecipient: "one@example.test" },
];
const rotation = [
  { smtpAccountId: 1, enabled: true, campaignLimit: 10 },
  { smtpAccountId: 2, enabled: true, campaignLimit: 10 },
];

let cleanup: (() => void) | null = null;
afterEach(() => {
  cleanup?.();
  cleanup = null;
});

function render(flow: CampaignFlow) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const onClose = vi.fn();
  const shell = {
    data: { ...emptySharedData(), smtpAccounts: accounts },
    language: "en",
    reloadSharedData: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
  } as unknown as ShellServices;
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <CampaignFlowDialog flow={flow} onClose={onClose} />
      </ShellContext.Provider>,
    ),
  );
  cleanup = () => {
    act(() => root.unmount());
    host.remove();
  };
  const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
  const button = (text: string) =>
    all("button").find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const labelled = <T extends HTMLElement>(text: string) => {
    const label = all("label").find((l) => l.textContent?.trim() === text) as HTMLLabelElement;
    return document.getElementById(label.htmlFor) as T;
  };
  const fill = async (text: string, value: string) => {
    const element = labelled<HTMLInputElement | HTMLSelectElement>(text);
    const prototype = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
    const type = element instanceof HTMLSelectElement ? "change" : "input";
    await act(async () => element.dispatchEvent(new Event(type, { bubbles: true })));
  };
  const toggle = async (element: HTMLInputElement) => click(element);
  return { shell, onClose, all, button, click, labelled, fill, toggle };
}

// A program whose campaign answers carry the given changes, in the order the commands come.
function program(answers: Record<string, (args: Record<string, unknown>) => Answer>) {
  return stubProgram((name, args) => answers[name]?.(args) ?? { status: 404, body: `Command ${name} not found` });
}

const check = (patch: Partial<CampaignStartCheck> = {}): CampaignStartCheck => ({
  recipientCount: 1200,
  remainingDailyCapacity: 300,
  willExceedDailyLimit: true,
  warning: "This campaign has 1200 recipient(s), but ...",
  ...patch,
});

it("tests through the campaign's first account, then allows approval only until the next test", async () => {
  let campaign = testCampaign(4, { smtpAccounts: rotation });
  const answer = (patch: Partial<Campaign>) => {
    campaign = { ...campaign, ...patch };
    return { body: campaign };
  };
  const calls = program({
    test_send_campaign: () => answer({ testSentAt: "2026-01-01 10:00:00", reviewedAt: null }),
    review_campaign: () => answer({ reviewedAt: "2026-01-01 10:01:00", status: "reviewed" }),
  });
  const page = render({ kind: "review", campaign });
  expect(page.all(".modal h2").map((h) => h.textContent)).toEqual(["Preview & final campaign review"]);
  const through = page.labelled<HTMLSelectElement>("Test through SMTP");
  expect([...through.options].map((o) => o.textContent)).toEqual(["Relay two", "Relay one"]);
  expect(page.labelled<HTMLInputElement>("Test recipient").value).toBe("two@example.test");
  expect(page.button("Approve this campaign")!.disabled).toBe(true);
  expect(page.button("Send campaign now")!.disabled).toBe(true);
  expect(page.button("Schedule campaign")!.disabled).toBe(true);

  await page.fill("Test recipient", "  ");
  expect(page.button("Send test email")!.disabled).toBe(true);
  // Surrounding blanks typed or pasted with the address are not part of it.
  await page.fill("Test recipient", " me@example.test ");
  await page.fill("Test through SMTP", "1");
  await page.click(page.button("Send test email")!);
  expect(calls).toEqual([
    ["test_send_campaign", { input: { campaignId: 4, smtpAccountId: 1, recipient: "me@example.test" } }],
  ]);
  expect(page.shell.showNotice).toHaveBeenLastCalledWith("Test email sent to me@example.test.");
  expect(page.shell.reloadSharedData).toHaveBeenCalled();
  expect(page.all(".review-step.is-complete")).toHaveLength(2);

  await page.click(page.button("Approve this campaign")!);
  expect(calls.at(-1)).toEqual(["review_campaign", { campaignId: 4 }]);
  expect(page.shell.showNotice).toHaveBeenLastCalledWith("Final campaign review approved.");
  expect(page.button("Review approved")!.disabled).toBe(true);
  expect(page.button("Send campaign now")!.disabled).toBe(false);

  // A later test clears the approval in the program; the dialog follows the answer.
  await page.click(page.button("Send test email")!);
  expect(page.button("Approve this campaign")!.disabled).toBe(false);
  expect(page.button("Send campaign now")!.disabled).toBe(true);
  expect(page.onClose).not.toHaveBeenCalled();
});

it("has nothing to test through without an enabled account, and a failed test keeps the dialog", async () => {
  program({ test_send_campaign: () => ({ status: 400, body: "Enter a valid test recipient email address." }) });
  const page = render({
    kind: "review",
    campaign: testCampaign(1, { smtpAccounts: [{ smtpAccountId: 1, enabled: false, campaignLimit: 1 }] }),
  });
  expect(page.labelled<HTMLSelectElement>("Test through SMTP").options).toHaveLength(0);
  expect(page.labelled<HTMLInputElement>("Test recipient").value).toBe("");
  await page.fill("Test recipient", "me@example.test");
  expect(page.button("Send test email")!.disabled).toBe(true);
  cleanup?.();

  const second = render({ kind: "review", campaign: testCampaign(1, { smtpAccounts: rotation }) });
  await second.fill("Test recipient", "nobody");
  await second.click(second.button("Send test email")!);
  expect(second.shell.showError).toHaveBeenCalledWith(
    new CommandError("Enter a valid test recipient email address.", 400),
  );
  expect(second.labelled<HTMLInputElement>("Test recipient").value).toBe("nobody");
  expect(second.button("Send test email")!.disabled).toBe(false);
  expect(second.onClose).not.toHaveBeenCalled();
});

it("sends a filter change only when the pair differs from the campaign's", async () => {
  const campaign = testCampaign(2, { recipientConsentFilter: "all", recipientStatusFilter: "subscribed" });
  const calls = program({
    set_campaign_recipient_filters: (args) => {
      const input = args.input as { recipientConsentFilter: string; recipientStatusFilter: string };
      return { body: { ...campaign, ...input } };
    },
  });
  const page = render({ kind: "review", campaign });
  await page.fill("Consent", "opt_in");
  expect(calls).toEqual([
    [
      "set_campaign_recipient_filters",
      { input: { campaignId: 2, recipientConsentFilter: "opt_in", recipientStatusFilter: "subscribed" } },
    ],
  ]);
  expect(page.shell.showNotice).toHaveBeenLastCalledWith(
    "Recipient filters updated. Send a new test before final approval.",
  );
  expect(page.labelled<HTMLSelectElement>("Consent").value).toBe("opt_in");
  await page.fill("Consent", "opt_in");
  await page.fill("Status", "subscribed");
  expect(calls).toHaveLength(1);
});

it("saves the repeat interval as seconds and schedules at the chosen local time, then closes", async () => {
  const approved = testCampaign(3, { testSentAt: "2026-01-01", reviewedAt: "2026-01-01", repeatAfterSeconds: 120 });
  const calls = program({
    set_campaign_repeat: (args) => ({ body: { ...approved, ...(args.input as object) } }),
    schedule_campaign: () => ({ body: { ...approved, status: "scheduled" } }),
  });
  const page = render({ kind: "review", campaign: approved });
  expect(page.labelled<HTMLInputElement>("Minutes").value).toBe("2");
  await page.fill("Days", "1");
  await page.fill("Hours", "2");
  await page.fill("Minutes", "3");
  await page.click(page.button("Save repeat interval")!);
  expect(calls.at(-1)).toEqual(["set_campaign_repeat", { input: { campaignId: 3, repeatAfterSeconds: 93780 } }]);
  expect(page.shell.showNotice).toHaveBeenLastCalledWith(
    "Repeat enabled. The campaign will restart 1 day(s), 2 hour(s), and 3 minute(s) after each completed run.",
  );
  await page.fill("Days", "0");
  await page.fill("Hours", "-4");
  await page.fill("Minutes", "0");
  await page.click(page.button("Disable repeating")!);
  expect(calls.at(-1)).toEqual(["set_campaign_repeat", { input: { campaignId: 3, repeatAfterSeconds: 0 } }]);
  expect(page.shell.showNotice).toHaveBeenLastCalledWith("Automatic campaign repeating disabled.");

  const schedule = page.labelled<HTMLInputElement>("Schedule for later");
  const inAnHour = new Date(Date.now() + 3600_000);
  expect(Math.abs(new Date(schedule.value).getTime() - inAnHour.getTime())).toBeLessThan(120_000);
  await page.fill("Schedule for later", "2030-05-06T07:08");
  await page.click(page.button("Schedule campaign")!);
  expect(calls.at(-1)).toEqual([
    "schedule_campaign",
    { input: { campaignId: 3, scheduledAt: new Date(2030, 4, 6, 7, 8).toISOString() } },
  ]);
  expect(page.onClose).toHaveBeenCalled();
  expect(page.shell.showNotice).toHaveBeenLastCalledWith(
    "Campaign scheduled. It will start automatically while Quillstone is running.",
  );
});

it("never starts over the daily limit until the override is switched on and pressed", async () => {
  const approved = testCampaign(5, { testSentAt: "2026-01-01", reviewedAt: "2026-01-01" });
  const calls = program({
    check_campaign_start: () => ({ body: check() }),
    start_campaign: () => ({ body: { ...approved, status: "running" } }),
  });
  const page = render({ kind: "review", campaign: approved });
  await page.click(page.button("Send campaign now")!);
  expect(calls).toEqual([["check_campaign_start", { campaignId: 5 }]]);
  const warning = page.all(".modal").at(-1)!;
  expect(warning.querySelector("h2")!.textContent).toBe("SMTP daily limit warning");
  expect(warning.querySelector(".limit-figures")!.textContent).toBe(
    "Campaign recipients1,200Remaining daily capacity300",
  );
  const go = () => page.button("Start with limit override")!;
  expect(go().disabled).toBe(true);

  // Closing the warning clears the switch; the review stays.
  const override = warning.querySelector<HTMLInputElement>('input[role="switch"]')!;
  await page.toggle(override);
  expect(go().disabled).toBe(false);
  await page.click(warning.querySelector('[aria-label="Close"]')!);
  expect(page.all(".modal")).toHaveLength(1);
  await page.click(page.button("Send campaign now")!);
  expect(page.all(".modal").at(-1)!.querySelector<HTMLInputElement>('input[role="switch"]')!.checked).toBe(false);
  expect(go().disabled).toBe(true);
  expect(calls.map((c) => c[0])).toEqual(["check_campaign_start", "check_campaign_start"]);

  await page.toggle(page.all(".modal").at(-1)!.querySelector<HTMLInputElement>('input[role="switch"]')!);
  await page.click(go());
  expect(calls.at(-1)).toEqual(["start_campaign", { input: { campaignId: 5, ignoreSmtpDailyLimit: true } }]);
  expect(page.onClose).toHaveBeenCalled();
  expect(page.shell.showNotice).toHaveBeenLastCalledWith("Campaign started with the SMTP daily-limit override.");
});

it("starts from the list without a question when the accounts can carry it, and ends on a refusal", async () => {
  const paused = testCampaign(6, { status: "paused" });
  let checkAnswer: Answer = { body: check({ willExceedDailyLimit: false, remainingDailyCapacity: 5000 }) };
  const calls = program({
    check_campaign_start: () => checkAnswer,
    start_campaign: () => ({ body: { ...paused, status: "running" } }),
  });
  const page = render({ kind: "start", campaign: paused });
  await act(async () => undefined);
  expect(calls).toEqual([
    ["check_campaign_start", { campaignId: 6 }],
    ["start_campaign", { input: { campaignId: 6, ignoreSmtpDailyLimit: false } }],
  ]);
  expect(page.all(".modal")).toHaveLength(0);
  expect(page.onClose).toHaveBeenCalled();
  expect(page.shell.showNotice).toHaveBeenLastCalledWith("Campaign started. Progress is saved after every recipient.");
  cleanup?.();

  checkAnswer = { status: 400, body: "Unable to read the campaign: gone" };
  const refused = render({ kind: "start", campaign: paused });
  await act(async () => undefined);
  expect(refused.shell.showError).toHaveBeenCalledWith(new CommandError("Unable to read the campaign: gone", 400));
  expect(refused.onClose).toHaveBeenCalled();
  expect(calls.filter((c) => c[0] === "start_campaign")).toHaveLength(1);
});
