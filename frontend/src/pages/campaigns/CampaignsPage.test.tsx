import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { Campaign, SharedData } from "../../platform/types";
import { stubProgram, type Answer } from "../../test/program";
import { CampaignsPage } from "./CampaignsPage";
import { testCampaign } from "../../test/testCampaign";

const lists = [
  { id: 1, name: "Alpha", activeCount: 1200 },
  { id: 2, name: "Beta", activeCount: 3 },
];
const accounts = [
  { id: 1, name: "Relay one", isVerified: true, defaultLimit: 50, sentToday: 4 },
  { id: 2, name: "Relay two", isVerified: false, defaultLimit: 20, sentToday: 0 },
];

// The page remembers the header's last request across mounts, so every test starts from the count reached so far.
let newCampaignRequests = 0;

function render(campaigns: Campaign[], data: Partial<SharedData> = {}) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: {
      ...emptySharedData(),
      emailLists: lists,
      smtpAccounts: accounts,
      signatures: [{ id: 9, name: "Team", isDefault: true }],
      ...data,
    },
    language: "en",
    contacts: [],
    counters: { newCampaign: newCampaignRequests },
    reloadSharedData: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
    openCampaignReport: vi.fn(async () => undefined),
    dropCampaignReport: vi.fn(),
  } as unknown as ShellServices;
  const draw = (patch: Partial<ShellServices> = {}) =>
    act(() =>
      root.render(
        <ShellContext.Provider value={{ ...shell, ...patch, data: { ...shell.data, campaigns: campaigns } }}>
          <CampaignsPage />
        </ShellContext.Provider>,
      ),
    );
  draw();
  const all = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
  const button = (text: string) =>
    all("button").find((b) => b.textContent?.trim() === text || b.title === text) as HTMLButtonElement;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const type = async (element: HTMLInputElement, value: string) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(element, value);
    await act(async () => element.dispatchEvent(new Event("input", { bubbles: true })));
  };
  const labelled = (text: string) => {
    const label = all("label").find((l) => l.textContent?.trim() === text) as HTMLLabelElement;
    return document.getElementById(label.htmlFor) as HTMLInputElement;
  };
  const done = () => {
    act(() => root.unmount());
    host.remove();
  };
  return { host, shell, draw, all, button, click, type, labelled, done };
}

it("shows each campaign's progress, schedule and rotation, and only the actions of its status", async () => {
  const page = render([
    testCampaign(1, {
      status: "scheduled",
      scheduledAt: "2026-07-01 08:30:00",
      repeatAfterSeconds: 3600,
      total: 2000,
      successful: 1000,
      failed: 2,
      suppressed: 0,
      smtpAccounts: [{ smtpAccountId: 1, enabled: true, campaignLimit: 5 }],
    }),
    testCampaign(2, { name: "<b>Draft</b>", status: "draft" }),
  ]);
  expect(page.host.querySelector(".campaign-count")!.textContent).toBe("2 campaigns");
  const [scheduled, draft] = page.all(".campaign-row");
  expect(scheduled.textContent).toContain("1,002 / 2,000");
  expect(scheduled.querySelector<HTMLElement>(".progress-bar > span")!.style.width).toBe("50%");
  expect(scheduled.textContent).toContain("Repeats after 60 min");
  expect(scheduled.textContent).toContain("1 account(s)");
  const titles = (row: Element) => [...row.querySelectorAll("button")].map((b) => b.title);
  expect(titles(scheduled)).toEqual([
    "Cancel campaign",
    "Reuse campaign as a new draft",
    "Open report",
    "Delete campaign",
  ]);
  expect(titles(draft)).toEqual([
    "Edit campaign",
    "Preview and final review",
    "Reuse campaign as a new draft",
    "Open report",
    "Delete campaign",
  ]);
  expect(draft.querySelector("b")).toBeNull();

  await page.type(page.host.querySelector('input[type="search"]')!, "DRAFT");
  expect(page.all(".campaign-row")).toHaveLength(1);
  await page.type(page.host.querySelector('input[type="search"]')!, "nothing");
  expect(page.host.querySelector(".empty-row")!.textContent).toBe("No campaigns match these filters.");
  page.done();
});

it("cancels at once, and deletes only after confirming, keeping the dialog when deleting fails", async () => {
  let deleteAnswer: Answer = { status: 400, body: "Unable to delete the campaign: busy" };
  const calls = stubProgram((name) => (name === "delete_campaign" ? deleteAnswer : { body: testCampaign(1) }));
  const page = render([testCampaign(1, { name: "Spring", status: "running" })]);
  await page.click(page.button("Cancel campaign"));
  expect(calls).toEqual([["cancel_campaign", { campaignId: 1 }]]);
  expect(page.shell.reloadSharedData).toHaveBeenCalled();
  expect(page.shell.showNotice).toHaveBeenCalledWith(
    "Campaign cancelled. Unsent and retrying deliveries will not run.",
  );

  await page.click(page.button("Delete campaign"));
  expect(document.querySelector(".modal h2")!.textContent).toBe("Delete campaign?");
  expect(document.querySelector(".modal .warning-box")!.textContent).toContain("Spring");
  await page.click(document.querySelector(".modal .button.danger")!);
  expect(page.shell.showError).toHaveBeenCalled();
  expect(document.querySelector(".modal")).not.toBeNull();

  deleteAnswer = { body: null };
  await page.click(document.querySelector(".modal .button.danger")!);
  expect(calls.at(-1)).toEqual(["delete_campaign", { campaignId: 1 }]);
  expect(page.shell.dropCampaignReport).toHaveBeenCalledWith(1);
  expect(document.querySelector(".modal")).toBeNull();
  expect(page.shell.showNotice).toHaveBeenLastCalledWith("“Spring” and its delivery history were deleted.");
  page.done();
});

it("opens the editor from the header, checks the form, then saves the lists in the order picked", async () => {
  const saved = testCampaign(5, { name: "July" });
  let saveAnswer: Answer = { status: 400, body: "Campaign attachments exceed the 25 MB total limit." };
  const calls = stubProgram((name) => (name === "save_campaign" ? saveAnswer : { body: [] }));
  const page = render([]);
  expect(document.querySelector(".modal")).toBeNull();
  const request = () => page.draw({ counters: { newCampaign: ++newCampaignRequests } } as Partial<ShellServices>);
  request();
  expect(document.querySelector(".modal h2")!.textContent).toBe("Build a campaign");
  // Drawing again with the same request does not open the editor again once it is closed.
  await page.click(document.querySelector('.modal [aria-label="Close"]')!);
  page.draw({ counters: { newCampaign: newCampaignRequests } } as Partial<ShellServices>);
  expect(document.querySelector(".modal")).toBeNull();
  request();

  const save = () => page.click(page.button("Save campaign draft"));
  const problem = () => document.querySelector(".campaign-editor .warning-box small")?.textContent;
  await save();
  expect(problem()).toBe("Campaign name is required.");
  expect(calls).toEqual([]);

  await page.type(page.labelled("Campaign name"), "July");
  const box = (name: string) =>
    page
      .all(".list-choice")
      .find((l) => l.textContent?.includes(name))!
      .querySelector("input")!;
  expect(page.all(".list-choice").map((l) => l.textContent)).toEqual(["Alpha1,200", "Beta3"]);
  expect(page.all(".list-choice").map((l) => l.querySelector(".list-check svg") !== null)).toEqual([true, false]);
  await page.click(box("Alpha"));
  await save();
  expect(problem()).toBe("Select at least one email list.");
  await page.click(box("Beta"));
  await page.click(box("Alpha"));
  const unverified = page.all(".rotation-row")[1].querySelector<HTMLInputElement>('input[type="checkbox"]')!;
  expect(unverified.disabled).toBe(true);

  await save();
  expect(problem()).toBe("Campaign attachments exceed the 25 MB total limit.");
  saveAnswer = { body: saved };
  await save();
  const [, args] = calls.filter((c) => c[0] === "save_campaign").at(-1)!;
  expect(args.input).toMatchObject({
    id: null,
    name: "July",
    listId: 2,
    listIds: [2, 1],
    signatureId: 9,
    smtpAccounts: [
      { smtpAccountId: 1, enabled: true, campaignLimit: 50 },
      { smtpAccountId: 2, enabled: false, campaignLimit: 20 },
    ],
  });
  // The saved draft goes straight on to its review.
  expect(page.all(".modal h2").map((h) => h.textContent)).toEqual(["Preview & final campaign review"]);
  expect(page.shell.showNotice).toHaveBeenCalledWith("Campaign draft saved. Send a test before final approval.");
  page.done();
});

it("edits a draft: a chosen template fills the bodies, and saving it as a template reloads the list", async () => {
  const template = {
    id: 3,
    name: "Promo",
    templateFormat: "html",
    htmlContent: "<p onclick='x()'>Promo body</p>",
    textContent: "Promo text",
  };
  const calls = stubProgram((name) => {
    if (name === "save_html_template") return { body: { ...template, id: 4, name: "Promo 2" } };
    if (name === "list_html_templates") return { body: [template, { ...template, id: 4, name: "Promo 2" }] };
    return { body: null };
  });
  const page = render(
    [testCampaign(7, { attachments: [{ id: 1, filename: "a.pdf", contentType: "", sizeBytes: 2048 }] })],
    {
      htmlTemplates: [{ ...template, createdAt: "", updatedAt: "" }],
    },
  );
  await page.click(page.button("Edit campaign"));
  expect(document.querySelector(".modal h2")!.textContent).toBe("Edit campaign");
  expect(document.querySelector(".attachment-list")!.textContent).toBe("a.pdf2.0 KB · saved");

  await page.click(page.button("Email template"));
  expect(document.querySelector(".campaign-editor .empty-state")!.textContent).toContain("Select a saved template");
  const choice = page.labelled("Select saved email template") as unknown as HTMLSelectElement;
  expect([...choice.options].map((o) => o.textContent)).toEqual(["Choose an email template", "Promo · HTML"]);
  const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!;
  setter.call(choice, "3");
  await act(async () => choice.dispatchEvent(new Event("change", { bubbles: true })));
  expect(document.querySelector(".campaign-editor .editor-canvas")!.innerHTML).toBe("<p>Promo body</p>");

  await page.click(page.button("HTML message"));
  await page.type(document.querySelector('.template-row input[aria-label="Template name"]')!, "Promo 2");
  await page.click(page.button("Update template"));
  expect(calls.find((c) => c[0] === "save_html_template")).toEqual([
    "save_html_template",
    {
      input: {
        id: 3,
        name: "Promo 2",
        templateFormat: "html",
        htmlContent: "<p>Promo body</p>",
        textContent: "Promo text",
      },
    },
  ]);
  expect(calls.at(-1)![0]).toBe("list_html_templates");
  await page.click(page.button("Email template"));
  const options = [...(page.labelled("Select saved email template") as unknown as HTMLSelectElement).options];
  expect(options.map((o) => o.textContent)).toEqual(["Choose an email template", "Promo · HTML", "Promo 2 · HTML"]);
  page.done();
});
