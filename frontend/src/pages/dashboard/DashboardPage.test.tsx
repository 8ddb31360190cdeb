import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import { testCampaign } from "../../test/testCampaign";
import { DashboardPage } from "./DashboardPage";

function render(
  data: Partial<ReturnType<typeof emptySharedData>>,
  navigate = vi.fn(),
  sharedLoad: ShellServices["sharedLoad"] = { loaded: true, failure: null },
  reloadSharedData = vi.fn(async () => undefined),
) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const shell = {
    data: { ...emptySharedData(), ...data },
    navigate,
    sharedLoad,
    reloadSharedData,
    language: "en",
  } as unknown as ShellServices;
  const root = createRoot(host);
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <DashboardPage />
      </ShellContext.Provider>,
    ),
  );
  return { host, navigate, done: () => act(() => root.unmount()) };
}

const texts = (host: HTMLElement, selector: string) =>
  [...host.querySelectorAll(selector)].map((el) => el.textContent?.trim());

describe("Dashboard", () => {
  it("shows a busy mark and no zeros while the first load is out", () => {
    const { host, done } = render({}, vi.fn(), { loaded: false, failure: null });
    expect(host.querySelector('[role="status"]')!.textContent).toBe("Loading your workspace…");
    expect(texts(host, ".counter-value")).toEqual(["—", "—", "—", "—"]);
    expect(texts(host, ".empty-row")).toEqual(["Loading campaigns…"]);
    expect(texts(host, ".checklist-text small")).toEqual(["Checking…", "Checking…", "Checking…"]);
    done();
  });

  it("keeps a failed load on the page with a way to try again", async () => {
    const reload = vi.fn(async () => undefined);
    const failure = "Unable to read the dashboard summary: database is locked";
    const { host, done } = render({}, vi.fn(), { loaded: false, failure }, reload);
    const alert = host.querySelector('[role="alert"]')!;
    expect(alert.textContent).toContain("Unable to load your workspace.");
    expect(alert.textContent).toContain(failure);
    expect(host.querySelector('[role="status"]')).toBeNull();
    // Nothing is said to be on its way any more.
    expect(texts(host, ".empty-row")).toEqual(["Not loaded."]);
    expect(texts(host, ".checklist-text small")).toEqual(["Not loaded.", "Not loaded.", "Not loaded."]);
    await act(async () => (alert.querySelector("button") as HTMLButtonElement).click());
    expect(reload).toHaveBeenCalledTimes(1);
    done();
  });

  it("reads zeros and asks for every launch step once loaded with nothing", () => {
    const { host, done } = render({});
    expect(texts(host, ".counter-value")).toEqual(["0", "0/0", "0", "0"]);
    expect(texts(host, ".empty-row")).toEqual(["No campaigns yet."]);
    expect(texts(host, ".checklist-text small")).toEqual(["Action required", "Action required", "Action required"]);
    done();
  });

  it("lists the five latest campaigns with grouped counts and completes the steps that are done", () => {
    const campaigns = Array.from({ length: 7 }, (_, i) =>
      testCampaign(i + 1, {
        name: `C${i + 1}`,
        subject: "S",
        listName: "L",
        status: i === 0 ? "sent_with_warning" : "draft",
        successful: 1234,
        total: 5000,
      }),
    );
    const summary = {
      smtpAccounts: 3,
      verifiedSmtpAccounts: 2,
      emailLists: 1,
      activeContacts: 12000,
      draftCampaigns: 0,
      runningCampaigns: 1,
      sentThisMonth: 0,
    };
    const { host, navigate, done } = render({ campaigns, dashboardSummary: summary });
    expect(host.querySelectorAll("tbody tr")).toHaveLength(5);
    expect(texts(host, "tbody td:last-child")[0]).toBe("1,234 / 5,000");
    expect(texts(host, ".counter-value")).toEqual(["12,000", "2/3", "0", "1"]);
    expect(host.querySelector(".status-pill")!.className).toBe("status-pill status-pill--sent_with_warning");
    expect(texts(host, ".status-pill")[0]).toBe("Sent with_warning");
    expect(texts(host, ".checklist-text small")).toEqual(["Ready", "Ready", "Action required"]);
    (host.querySelectorAll(".checklist-item")[1] as HTMLButtonElement).click();
    expect(navigate).toHaveBeenCalledWith("Contacts");
    done();
  });
});
