import { act, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { stubProgram } from "../../test/program";
import type { CampaignReportState } from "../../platform/ShellContext";
import { useCampaignReport } from "./campaignReport";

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

interface Probe {
  state: CampaignReportState;
  page: string;
  setPage: (page: string) => void;
}

function renderProbe(showError = vi.fn(), applyRefresh = vi.fn()) {
  const probe = {} as Probe;
  function Host() {
    const [page, setPage] = useState("Dashboard");
    probe.page = page;
    probe.setPage = setPage;
    probe.state = useCampaignReport({ running: true, currentPage: page, navigate: setPage, showError, applyRefresh });
    return null;
  }
  act(() => root.render(<Host />));
  return { probe, showError, applyRefresh };
}

function report(id: number, successful: number) {
  return { campaign: { id, successful }, deliveries: [], events: [], unsubscribeCount: 0, unsubscribes: [] };
}

const names = (calls: [string, unknown][]) => calls.map(([name]) => name).sort();
const flush = () => act(async () => vi.advanceTimersByTime(0));

describe("the open campaign report and its refresh", () => {
  it("polls only while Reports shows a report, replaces report, campaigns and summary, and advances the refresh time", async () => {
    let successful = 0;
    const calls = stubProgram((name, args) => {
      if (name === "get_campaign_report") return { body: report(args.campaignId as number, successful++) };
      if (name === "list_campaigns") return { body: [{ id: 7, successful }] };
      return { body: { runningCampaigns: 1 } };
    });
    const { probe, applyRefresh } = renderProbe();
    act(() => probe.setPage("Reports"));
    await act(async () => vi.advanceTimersByTime(6000));
    expect(calls).toEqual([]); // no report open: no calls

    await act(async () => probe.state.openCampaignReport(7));
    expect(calls[0]).toEqual(["get_campaign_report", { campaignId: 7 }]);
    expect(probe.page).toBe("Reports");
    await flush();
    // Opening starts the refresh at once: the report again, with the campaigns and the summary.
    expect(names(calls.slice(1))).toEqual(["dashboard_summary", "get_campaign_report", "list_campaigns"]);
    expect(calls.slice(1).find(([n]) => n === "get_campaign_report")![1]).toEqual({ campaignId: 7 });
    expect(probe.state.campaignReport?.campaign.successful).toBe(1);
    expect(applyRefresh).toHaveBeenLastCalledWith([{ id: 7, successful: 2 }], { runningCampaigns: 1 });
    const firstRefresh = probe.state.reportRefreshedAt!.getTime();

    await act(async () => vi.advanceTimersByTime(2000));
    expect(calls).toHaveLength(7);
    expect(probe.state.campaignReport?.campaign.successful).toBe(2);
    expect(probe.state.reportRefreshedAt!.getTime()).toBe(firstRefresh + 2000);

    act(() => probe.setPage("Campaigns"));
    await act(async () => vi.advanceTimersByTime(10000));
    expect(calls).toHaveLength(7);
    // The report survives the page change; coming back restarts its refresh with a call at once.
    expect(probe.state.campaignReport?.campaign.id).toBe(7);
    act(() => probe.setPage("Reports"));
    await flush();
    expect(calls).toHaveLength(10);

    // Another report opened: the refresh follows it at once.
    await act(async () => probe.state.openCampaignReport(8));
    await flush();
    expect(
      calls
        .slice(10)
        .filter(([n]) => n === "get_campaign_report")
        .map(([, a]) => a),
    ).toEqual([{ campaignId: 8 }, { campaignId: 8 }]);
    expect(probe.state.campaignReport?.campaign.id).toBe(8);
  });

  it("shows every failed refresh, skips a tick while one is pending, and drops an answer that comes after the page was left", async () => {
    let hold: ((a: { body: unknown }) => void) | null = null;
    let failing = true;
    const calls = stubProgram((name, args, call) => {
      if (call === 1) return { body: report(args.campaignId as number, 0) };
      if (failing)
        return name === "get_campaign_report"
          ? { status: 500, body: "Unable to read delivery reports: disk I/O error." }
          : { body: [] };
      if (name === "get_campaign_report" && !hold) return new Promise((resolve) => (hold = resolve));
      return { body: name === "list_campaigns" ? [] : {} };
    });
    const { probe, showError, applyRefresh } = renderProbe();
    await act(async () => probe.state.openCampaignReport(3));
    await flush();
    await act(async () => vi.advanceTimersByTime(2000));
    expect(showError).toHaveBeenCalledTimes(2);
    expect(String(showError.mock.calls[1][0])).toContain("Unable to read delivery reports: disk I/O error.");
    expect(applyRefresh).not.toHaveBeenCalled();

    failing = false;
    await act(async () => vi.advanceTimersByTime(2000)); // this tick's report call hangs
    const issued = calls.length;
    await act(async () => vi.advanceTimersByTime(6000));
    expect(calls).toHaveLength(issued);
    act(() => probe.setPage("Dashboard"));
    await act(async () => hold!({ body: report(3, 99) }));
    expect(probe.state.campaignReport?.campaign.successful).toBe(0);
    expect(applyRefresh).not.toHaveBeenCalled();
    expect(showError).toHaveBeenCalledTimes(2);
  });

  it("keeps every unchanged part of a refreshed report, so that the page redraws only what changed", async () => {
    const delivery = (id: number, status: string) => ({ id, status, smtpAccountName: null });
    let deliveries = [delivery(1, "pending"), delivery(2, "pending"), delivery(3, "pending")];
    stubProgram((name, args) => {
      if (name === "get_campaign_report") return { body: { ...report(args.campaignId as number, 0), deliveries } };
      return { body: name === "list_campaigns" ? [] : {} };
    });
    const { probe } = renderProbe();
    await act(async () => probe.state.openCampaignReport(7));
    await flush();
    const first = probe.state.campaignReport!;
    const firstTime = probe.state.reportRefreshedAt!.getTime();

    await act(async () => vi.advanceTimersByTime(2000));
    expect(probe.state.campaignReport).toBe(first);
    expect(probe.state.reportRefreshedAt!.getTime()).toBe(firstTime + 2000);

    deliveries = [delivery(1, "pending"), delivery(2, "successful"), delivery(3, "pending")];
    await act(async () => vi.advanceTimersByTime(2000));
    const second = probe.state.campaignReport!;
    expect(second.deliveries).not.toBe(first.deliveries);
    expect(second.deliveries[1]).toEqual(delivery(2, "successful"));
    expect(second.deliveries[0]).toBe(first.deliveries[0]);
    expect(second.deliveries[2]).toBe(first.deliveries[2]);
    expect(second.campaign).toBe(first.campaign);
    expect(second.unsubscribes).toBe(first.unsubscribes);
  });

  it("keeps the old report when opening another fails, and drops the report only with its own campaign", async () => {
    stubProgram((_name, args) =>
      args.campaignId === 9
        ? { status: 400, body: "Campaign not found." }
        : { body: report(args.campaignId as number, 5) },
    );
    const { probe, showError } = renderProbe();
    await act(async () => probe.state.openCampaignReport(4));
    act(() => probe.setPage("Dashboard"));
    await act(async () => probe.state.openCampaignReport(9));
    expect(String(showError.mock.calls[0][0])).toContain("Campaign not found.");
    expect(probe.page).toBe("Dashboard");
    expect(probe.state.campaignReport?.campaign.id).toBe(4);
    act(() => probe.state.dropCampaignReport(9));
    expect(probe.state.campaignReport?.campaign.id).toBe(4);
    act(() => probe.state.dropCampaignReport(4));
    expect(probe.state.campaignReport).toBeNull();
    expect(probe.state.reportRefreshedAt).toBeNull();
  });
});
