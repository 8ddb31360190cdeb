import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { translateText } from "../../platform/i18n";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { AppSettings, UpdateCheckResult } from "../../platform/types";
import { SettingsPage } from "./SettingsPage";
import { noSecrets, saveRecord } from "./workingCopy";

const stored = (patch: Partial<AppSettings> = {}): AppSettings => ({ ...emptySharedData().settings, ...patch });

function harness(settings: AppSettings, extra: Partial<ShellServices> = {}) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  let shell = {
    data: { ...emptySharedData(), settings },
    settingsLoaded: true,
    language: "en",
    counters: { newTemplate: 0, newPreset: 0, saveSettings: 3, newCampaign: 0, newList: 0 },
    saveSettings: vi.fn(async () => settings),
    showError: vi.fn(),
    showNotice: vi.fn(),
    updateStatus: null,
    setUpdateStatus: vi.fn(),
    ...extra,
  } as unknown as ShellServices;
  const draw = () =>
    act(() =>
      root.render(
        <ShellContext.Provider value={shell}>
          <SettingsPage />
        </ShellContext.Provider>,
      ),
    );
  draw();
  const update = async (patch: Partial<ShellServices>) => {
    shell = { ...shell, ...patch };
    draw();
    await act(async () => undefined);
  };
  const requestSave = () => update({ counters: { ...shell.counters, saveSettings: shell.counters.saveSettings + 1 } });
  const input = (label: string) =>
    [...host.querySelectorAll("label")].find((l) => l.textContent === label)!.control as HTMLInputElement;
  const type = (label: string, value: string) =>
    act(() => {
      const field = input(label);
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, value);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const tab = (label: string) =>
    act(() =>
      [...host.querySelectorAll(".settings-navigation-item")]
        .find((b) => b.textContent?.includes(label))!
        .dispatchEvent(new MouseEvent("click", { bubbles: true })),
    );
  return { host, shell: () => shell, update, requestSave, input, type, tab };
}

describe("Settings save flow", () => {
  it("saves the whole working copy on a new request only, and an emptied number as 0", async () => {
    const page = harness(stored({ delayMinSeconds: 5, delayMaxSeconds: 20 }));
    expect(page.shell().saveSettings).not.toHaveBeenCalled();
    page.type("Maximum delay (seconds)", "45");
    page.type("Default SMTP daily limit", "");
    await page.requestSave();
    const saveSettings = page.shell().saveSettings as ReturnType<typeof vi.fn>;
    expect(saveSettings).toHaveBeenCalledTimes(1);
    const record = saveSettings.mock.calls[0][0] as Record<string, unknown>;
    expect(record).toEqual(
      saveRecord(stored({ delayMinSeconds: 5, delayMaxSeconds: 45, defaultSmtpLimit: 0 }), noSecrets),
    );
    expect(record).not.toHaveProperty("aiApiKeyConfigured");
    expect(record.aiApiKey).toBeNull();
  });

  it("keeps unsaved edits when shared data reloads, and takes the saved answer afterwards", async () => {
    const page = harness(stored({ delayMaxSeconds: 20, defaultSmtpLimit: 100 }));
    page.type("Maximum delay (seconds)", "45");
    // A reload after a change elsewhere (a saved signature, the appearance switch) brings a new record.
    await page.update({
      data: {
        ...page.shell().data,
        settings: stored({ delayMaxSeconds: 20, defaultSmtpLimit: 250, appearance: "dark" }),
      },
    });
    expect(page.input("Maximum delay (seconds)").value).toBe("45");
    expect(page.input("Default SMTP daily limit").value).toBe("250");
    // The program answers with its own reading of the value sent; that answer now shows.
    const answer = stored({ delayMaxSeconds: 40, defaultSmtpLimit: 250, appearance: "dark" });
    await page.update({ saveSettings: vi.fn(async () => answer) });
    await page.requestSave();
    await page.update({ data: { ...page.shell().data, settings: answer } });
    expect(page.input("Maximum delay (seconds)").value).toBe("40");
  });

  it("keeps the edits after a refused save and reports the sentence", async () => {
    const refused = new Error("Minimum delay cannot exceed maximum delay.");
    const page = harness(stored({ delayMaxSeconds: 20 }), { saveSettings: vi.fn(async () => Promise.reject(refused)) });
    page.type("Minimum delay (seconds)", "99");
    await page.requestSave();
    expect(page.shell().showError).toHaveBeenCalledWith(refused);
    page.tab("Appearance");
    page.tab("General");
    expect(page.input("Minimum delay (seconds)").value).toBe("99");
  });

  it("refuses to save defaults over the stored settings before they have loaded", async () => {
    const page = harness(stored(), { settingsLoaded: false });
    await page.requestSave();
    expect(page.shell().saveSettings).not.toHaveBeenCalled();
    expect(page.shell().showError).toHaveBeenCalledWith(
      new Error("Settings have not loaded yet; try again in a moment."),
    );
  });

  it("sends typed secrets trimmed and leaves out empty ones", () => {
    const record = saveRecord(stored(), {
      ...noSecrets,
      aiApiKey: "   ",
      googleAnalyticsCredentialsJson: '\n\n{"type":"service_account"}\n\n',
      clearAiApiKey: true,
    });
    expect(record).toMatchObject({
      aiApiKey: null,
      clearAiApiKey: true,
      googleAnalyticsCredentialsJson: '{"type":"service_account"}',
      clearGoogleAnalyticsCredentials: false,
    });
  });
});

describe("Settings tabs", () => {
  it("lists every tab, draws only the active one, and marks it", () => {
    const page = harness(stored());
    expect(page.host.querySelectorAll(".settings-navigation-item")).toHaveLength(12);
    page.tab("Email signatures");
    const active = page.host.querySelector(".settings-navigation-item.is-active")!;
    expect(active.getAttribute("aria-selected")).toBe("true");
    // One Tab stop for the whole list: the selected tab.
    expect(
      [...page.host.querySelectorAll<HTMLElement>(".settings-navigation-item")].filter((b) => b.tabIndex === 0),
    ).toEqual([active]);
    expect(active.getAttribute("aria-controls")).toBe("settings-section-signatures");
    expect(page.host.querySelectorAll(".settings-section")).toHaveLength(1);
    // Each button's section is there; only the active one is shown.
    const controlled = [...page.host.querySelectorAll(".settings-navigation-item")].map(
      (b) => page.host.querySelector(`#${b.getAttribute("aria-controls")}`) as HTMLElement | null,
    );
    expect(controlled.every((section) => section !== null)).toBe(true);
    expect(controlled.filter((section) => !section!.hidden).map((section) => section!.id)).toEqual([
      "settings-section-signatures",
    ]);
    expect(page.host.querySelector("#settings-section-signatures")!.className).toBe(
      "panel settings-section settings-pane",
    );
  });

  it("reads the update status, checks again on request and offers the installer only when one is newer", async () => {
    const answer: UpdateCheckResult = {
      configured: true,
      available: true,
      currentVersion: "2.3.5",
      latestVersion: "2.4.0",
      notes: "Faster imports",
      downloadUrl: "https://elsewhere.test/x",
      message: "Quillstone 2.4.0 is available.",
    };
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify(answer), { status: 200 })),
    );
    const page = harness(stored());
    page.tab("Software updates");
    const text = (selector: string) => page.host.querySelector(selector)?.textContent;
    expect(text(".update-message")).toBe("Update status has not been checked yet.");
    expect(text(".update-version")).toBe("Current version -");
    expect(page.host.querySelector(".button.primary")).toBeNull();
    await act(async () => (page.host.querySelector(".button.secondary") as HTMLButtonElement).click());
    expect(page.shell().setUpdateStatus).toHaveBeenCalledWith(answer);
    expect(page.shell().showNotice).toHaveBeenCalledWith("Quillstone 2.4.0 is available.");
    await page.update({ updateStatus: answer });
    expect(text(".update-version")).toBe("Version 2.4.0 is available.");
    expect(text(".update-notes")).toBe("Faster imports");
    expect(text(".button.primary")).toBe("Get latest installer");
  });

  it("names this desktop's own places for start-up and notifications, in every language", () => {
    const page = harness(stored());
    page.tab("Desktop behavior");
    const texts: string[] = [];
    const walker = document.createTreeWalker(page.host, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node.textContent!);
    expect(texts).toContain("Launch hidden in the system tray when you log in to your desktop");
    for (const language of ["en", "ms-MY", "zh-CN"])
      for (const text of texts) expect(translateText(text, language)).not.toMatch(/Windows|macOS/);
  });

  it("shows the agreement in the working copy's language, kept from the page translator", () => {
    const page = harness(stored({ language: "en" }));
    page.tab("Desktop behavior");
    const select = page.host.querySelector("select")!;
    act(() => {
      select.value = "ms-MY";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    page.tab("About");
    act(() => [...page.host.querySelectorAll("button")].find((b) => b.textContent === "License agreement")!.click());
    const dialog = page.host.querySelector('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-label")).not.toBe("Quillstone Terms of Use");
    expect(dialog.querySelector(".agreement-content")!.hasAttribute("data-i18n-skip")).toBe(true);
  });

  it("opens the licence agreement from About with the focus inside, and Escape gives the focus back to its button", () => {
    const page = harness(stored());
    page.tab("About");
    const button = [...page.host.querySelectorAll("button")].find((b) => b.textContent === "License agreement")!;
    button.focus();
    act(() => button.click());
    const dialog = page.host.querySelector('[role="dialog"]')!;
    expect(dialog.contains(document.activeElement)).toBe(true);
    act(() => {
      document.activeElement!.dispatchEvent(
        new KeyboardEvent("keydown", { key: "Tab", shiftKey: true, bubbles: true }),
      );
    });
    expect(document.activeElement?.textContent).toBe("Close");
    act(() => {
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    });
    expect(page.host.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(button);
  });
});
