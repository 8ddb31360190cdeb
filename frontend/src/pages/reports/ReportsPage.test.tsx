import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useCampaignReport } from "./campaignReport";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { Campaign, Delivery } from "../../platform/types";
import { stubProgram } from "../../test/program";
import { testCampaign } from "../../test/testCampaign";
import { deliveryRowHeight } from "./DeliveriesTable";
import { ReportsPage } from "./ReportsPage";

let root: Root;
let host: HTMLElement;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-03-01T10:00:00Z"));
  host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
});

function delivery(id: number, patch: Partial<Delivery> = {}): Delivery {
  return {
    id,
    campaignId: 7,
    contactId: id,
    email: `person${id}@example.test`,
    smtpAccountId: 1,
    smtpAccountName: "Relay one",
    status: "successful",
    attemptCount: 1,
    providerResponse: "250 2.0.0 queued",
    errorCategory: "",
    queuedAt: "2026-03-01 09:00:00",
    sentAt: "2026-03-01 09:01:00",
    nextAttemptAt: null,
    updatedAt: "2026-03-01 09:01:00",
    ...patch,
  };
}

const campaign = testCampaign(7, { name: "Spring sale!", successful: 99999, failed: 1, suppressed: 0, pending: 0 });

function report(deliveries: Delivery[], unsubscribes: unknown[] = []) {
  return { campaign, deliveries, events: [], unsubscribeCount: unsubscribes.length, unsubscribes };
}

// The page inside the shell's own report state, so that the real 2-second refresh drives it.
function renderPage(campaigns: Campaign[] = [campaign]) {
  const showNotice = vi.fn();
  const showError = vi.fn();
  function Host() {
    const [page, setPage] = useState("Reports");
    const [data, setData] = useState({ ...emptySharedData(), campaigns });
    const state = useCampaignReport({
      running: true,
      currentPage: page,
      navigate: setPage,
      showError,
      applyRefresh: (list) => setData((d) => ({ ...d, campaigns: list })),
    });
    const shell = { data, language: "en", currentPage: page, showNotice, showError, ...state };
    return (
      <ShellContext.Provider value={shell as unknown as ShellServices}>
        <ReportsPage />
      </ShellContext.Provider>
    );
  }
  act(() => root.render(<Host />));
  const railButton = () => host.querySelector<HTMLButtonElement>(".report-rail .list-entry")!;
  const open = () => act(async () => railButton().dispatchEvent(new MouseEvent("click", { bubbles: true })));
  return { showNotice, showError, open, railButton };
}

const drawnRows = () => [...host.querySelectorAll<HTMLTableRowElement>(".delivery-row")];
const rowIndexes = () => drawnRows().map((row) => Number(row.getAttribute("aria-rowindex")));
const spacerHeights = () =>
  [...host.querySelectorAll<HTMLTableCellElement>(".delivery-spacer td")].map((cell) => parseFloat(cell.style.height));

describe("the Reports page", () => {
  it("shows the empty state, then the opened report's rail line, counters and cells", async () => {
    const deliveries = [
      delivery(1),
      delivery(2, {
        smtpAccountId: null,
        smtpAccountName: null,
        providerResponse: "",
        status: "pending",
        attemptCount: 0,
      }),
    ];
    stubProgram((name) => {
      if (name === "get_campaign_report")
        return {
          body: report(deliveries, [
            {
              id: 4,
              email: "stop@example.test",
              accountName: "Inbox one",
              attribution: "sender_fallback",
              detectedAt: "2026-03-01 09:30:00",
            },
          ]),
        };
      if (name === "list_campaigns") return { body: [campaign] };
      return { body: {} };
    });
    const page = renderPage();
    expect(host.textContent).toContain("Select a campaign report");
    expect(page.railButton().textContent).toContain("99,999 accepted · 1 failed");

    await page.open();
    expect(page.railButton().getAttribute("aria-current")).toBe("true");
    expect([...host.querySelectorAll(".counter-value")].map((v) => v.textContent)).toEqual([
      "99,999",
      "1",
      "0",
      "0",
      "1",
    ]);
    const [sent, waiting] = drawnRows().map((row) => [...row.cells].map((cell) => cell.textContent));
    expect(sent).toEqual(["person1@example.test", "Successful", "Relay one", "1", "—", "250 2.0.0 queued"]);
    expect(waiting).toEqual(["person2@example.test", "Pending", "—", "0", "—", "Waiting"]);
    const unsubscribe = host.querySelector(".unsubscribe-row")!;
    expect(unsubscribe.textContent).toContain("Matched by sender");
    expect(host.textContent).toContain("1 detected");
  });

  it("with no campaign yet says so in the rail and how to start one", () => {
    stubProgram(() => ({ body: [] }));
    renderPage([]);
    const rail = host.querySelector(".report-rail")!;
    expect(rail.querySelector(".list-entries")).toBeNull();
    expect(rail.textContent).toContain("No campaigns yet.");
    expect(rail.textContent).toContain("Create a campaign with “New campaign”; its delivery report appears here.");
  });

  it("draws only the rows in view of 100,000 deliveries and tells their place in the whole table", async () => {
    // Handed over directly: 30 MB of JSON through the stand-in program would show nothing more.
    const deliveries = Array.from({ length: 100000 }, (_, i) => delivery(i + 1));
    const shell = {
      data: { ...emptySharedData(), campaigns: [campaign] },
      language: "en",
      campaignReport: report(deliveries),
      reportRefreshedAt: new Date(),
      openCampaignReport: vi.fn(),
    };
    act(() =>
      root.render(
        <ShellContext.Provider value={shell as unknown as ShellServices}>
          <ReportsPage />
        </ShellContext.Provider>,
      ),
    );
    const table = host.querySelector(".deliveries-table")!;
    expect(table.getAttribute("aria-rowcount")).toBe("100001");
    expect(drawnRows().length).toBeLessThan(60);
    expect(rowIndexes()[0]).toBe(2);
    expect(drawnRows()[0].textContent).toContain("person1@example.test");

    const box = host.querySelector<HTMLElement>(".deliveries-scroll")!;
    box.scrollTop = 50000 * deliveryRowHeight;
    await act(async () => box.dispatchEvent(new Event("scroll")));
    const indexes = rowIndexes();
    expect(indexes.length).toBeLessThan(60);
    expect(indexes[0]).toBeLessThanOrEqual(50002);
    expect(indexes[indexes.length - 1]).toBeGreaterThan(50002);
    expect(drawnRows()[indexes.indexOf(50002)].textContent).toContain("person50001@example.test");
    // The spacers stand in for every row not drawn, so the scroll range stays the whole table's.
    const [above, below] = spacerHeights();
    expect((above + below) / deliveryRowHeight + indexes.length).toBe(100000);
    expect(above / deliveryRowHeight).toBe(indexes[0] - 2);
  });

  it("on a refresh writes nothing into the table while nothing changed, then only into the changed row", async () => {
    let deliveries = Array.from({ length: 2000 }, (_, i) =>
      delivery(i + 1, { status: "pending", providerResponse: "" }),
    );
    stubProgram((name) => ({
      body: name === "get_campaign_report" ? report(deliveries) : name === "list_campaigns" ? [campaign] : {},
    }));
    const page = renderPage();
    await page.open();
    await act(async () => vi.advanceTimersByTime(0));
    const changes: MutationRecord[] = [];
    const watcher = new MutationObserver((records) => changes.push(...records));
    watcher.observe(host.querySelector(".deliveries-table")!, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
    const live = () => host.querySelector(".live-marker")!.textContent;
    const before = live();

    await act(async () => vi.advanceTimersByTime(2000));
    await act(async () => undefined);
    watcher.takeRecords();
    expect(changes).toEqual([]);
    expect(live()).not.toBe(before);

    deliveries = deliveries.map((d) => (d.id === 3 ? { ...d, status: "successful", providerResponse: "250 ok" } : d));
    await act(async () => vi.advanceTimersByTime(2000));
    await act(async () => undefined);
    changes.push(...watcher.takeRecords());
    watcher.disconnect();
    const touchedRows = new Set(
      changes.map((c) => (c.target instanceof Element ? c.target : c.target.parentElement)!.closest("tr")),
    );
    expect([...touchedRows].map((row) => row?.getAttribute("aria-rowindex"))).toEqual(["4"]);
    expect(drawnRows()[2].textContent).toContain("250 ok");
  });

  it("suggests a safe file name, exports to the chosen path and shows the path the program answered", async () => {
    let chosen: string | null = "/home/ada/reports/spring";
    const calls = stubProgram((name) => {
      if (name === "get_campaign_report") return { body: report([]) };
      if (name === "list_campaigns") return { body: [campaign] };
      if (name === "shell_save_dialog") return { body: chosen };
      if (name === "export_campaign_report") return { body: "/home/ada/reports/spring.xlsx" };
      return { body: {} };
    });
    const page = renderPage();
    await page.open();
    const exportButton = [...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Export Excel"))!;
    await act(async () => exportButton.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(calls.find(([n]) => n === "shell_save_dialog")![1]).toEqual({
      suggestedName: "Spring-sale-report.xlsx",
      filterName: "Excel workbook",
      extensions: ["xlsx"],
    });
    expect(calls.find(([n]) => n === "export_campaign_report")![1]).toEqual({
      campaignId: 7,
      outputPath: "/home/ada/reports/spring",
    });
    expect(page.showNotice).toHaveBeenCalledWith("Excel report saved to /home/ada/reports/spring.xlsx");

    chosen = null;
    const exports = calls.filter(([n]) => n === "export_campaign_report").length;
    await act(async () => exportButton.dispatchEvent(new MouseEvent("click", { bubbles: true })));
    expect(calls.filter(([n]) => n === "export_campaign_report")).toHaveLength(exports);
    expect(page.showError).not.toHaveBeenCalled();
    expect(page.showNotice).toHaveBeenCalledTimes(1);
  });
  it("says why a running campaign waits while its newest history entry is a wait, and not once it goes on", async () => {
    const running = { ...campaign, status: "running" };
    const waits = {
      eventType: "sending_waits",
      detail: "Sending waits until the campaign's progress can be recorded again: No space left on device",
      createdAt: "2026-03-01 09:40:00",
    };
    let events = [waits, { eventType: "started", detail: "Campaign sending started or resumed.", createdAt: "" }];
    stubProgram((name) => {
      if (name === "get_campaign_report") return { body: { ...report([delivery(1)]), campaign: running, events } };
      if (name === "list_campaigns") return { body: [running] };
      return { body: {} };
    });
    const page = renderPage([running]);
    await page.open();
    expect(host.querySelector(".report-wait")?.textContent).toBe(waits.detail);

    events = [{ eventType: "sending_resumed", detail: "Sending goes on.", createdAt: "" }, ...events];
    await act(async () => vi.advanceTimersByTimeAsync(2100));
    expect(host.querySelector(".report-wait")).toBeNull();
  });
});
