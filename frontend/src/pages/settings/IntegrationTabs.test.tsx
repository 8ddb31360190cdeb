import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { AppSettings, SaveAppSettingsInput } from "../../platform/types";
import { propertyDigits } from "./AnalyticsTab";
import { SettingsPage } from "./SettingsPage";

function open(tab: string, patch: Partial<AppSettings>) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const settings = { ...emptySharedData().settings, ...patch };
  let shell = {
    data: { ...emptySharedData(), settings },
    settingsLoaded: true,
    language: "en",
    counters: { newTemplate: 0, newPreset: 0, saveSettings: 0, newCampaign: 0, newList: 0 },
    saveSettings: vi.fn(async () => settings),
    showError: vi.fn(),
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
  const click = (element: Element) => act(() => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  click([...host.querySelectorAll(".settings-navigation-item")].find((b) => b.textContent === tab)!);
  const field = (label: string) => {
    const named = [...host.querySelectorAll("label")].find((l) => l.textContent === label)!;
    return host.ownerDocument.getElementById(named.htmlFor) as HTMLInputElement & HTMLSelectElement;
  };
  const set = (element: HTMLElement, value: string) =>
    act(() => {
      const prototype = Object.getPrototypeOf(element) as object;
      Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
      element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
    });
  const toggle = (label: string) =>
    click(
      [...host.querySelectorAll(".settings-switch")]
        .find((s) => s.querySelector("strong")?.textContent === label)!
        .querySelector("input")!,
    );
  const save = async () => {
    shell = { ...shell, counters: { ...shell.counters, saveSettings: 1 } };
    draw();
    await act(async () => undefined);
    return (shell.saveSettings as ReturnType<typeof vi.fn>).mock.calls[0][0] as SaveAppSettingsInput;
  };
  const options = (label: string) => [...field(label).options].map((o) => o.textContent);
  return { host, field, set, toggle, save, options };
}

it("switches the model with the provider and keeps a saved model outside the list selectable", () => {
  const tab = open("AI provider", { aiProvider: "openai", aiModel: "gpt-4-custom" });
  expect(tab.options("Model")[0]).toBe("gpt-4-custom · Saved model");
  expect(tab.field("Model").value).toBe("gpt-4-custom");
  expect(tab.host.textContent).toContain("Key required");
  tab.set(tab.field("Model"), "gpt-5.6-sol");
  tab.set(tab.field("AI provider"), "gemini");
  expect(tab.field("Model").value).toBe("gemini-3.6-flash");
  expect(tab.options("Model")).toHaveLength(5);
  expect(tab.field("Gemini API key").placeholder).toBe("Paste API key");
  expect(tab.host.textContent).not.toContain("Remove saved AI key");
});

it("sends a typed key and the remove box together, and empties both once sent", async () => {
  const tab = open("AI provider", { aiProvider: "claude", aiModel: "claude-opus-5", aiApiKeyConfigured: true });
  expect(tab.host.textContent).toContain("Key protected");
  const key = tab.field("Anthropic API key");
  expect(key.type).toBe("password");
  tab.toggle("Remove saved AI key");
  expect(tab.host.textContent).toContain("Key required");
  // Typing a new key turns the remove box off; ticking it again sends both.
  tab.set(key, "  sk-new  ");
  expect(tab.host.querySelector<HTMLInputElement>("[role=switch]")!.checked).toBe(false);
  tab.toggle("Remove saved AI key");
  const record = await tab.save();
  expect(record).toMatchObject({
    aiProvider: "claude",
    aiModel: "claude-opus-5",
    aiApiKey: "sk-new",
    clearAiApiKey: true,
  });
  expect(tab.field("Anthropic API key").value).toBe("");
  expect(tab.host.querySelector<HTMLInputElement>("[role=switch]")!.checked).toBe(false);
});

it("keeps only the digits of a property ID and sends the pasted JSON trimmed with the remove box", async () => {
  expect(["G-12AB34", " 123 456 ", "abc"].map(propertyDigits)).toEqual(["1234", "123456", ""]);
  const tab = open("Google Analytics", { googleAnalyticsCredentialsConfigured: true });
  expect(tab.host.textContent).toContain("Service account protected");
  tab.set(tab.field("GA4 Property ID"), "G-12AB34");
  expect(tab.field("GA4 Property ID").value).toBe("1234");
  tab.toggle("Remove Google Analytics credentials");
  expect(tab.host.textContent).toContain("Service account required");
  tab.set(tab.field("Service-account JSON"), '  {"client_email":"a"}\n');
  const remove = () =>
    [...tab.host.querySelectorAll<HTMLInputElement>("[role=switch]")].find((s) =>
      s.closest(".settings-switch")!.textContent!.includes("Remove Google"),
    )!;
  expect(remove().checked).toBe(false);
  tab.toggle("Remove Google Analytics credentials");
  tab.toggle("Enable Google Analytics page");
  const record = await tab.save();
  expect(record).toMatchObject({
    googleAnalyticsEnabled: true,
    googleAnalyticsPropertyId: "1234",
    googleAnalyticsCredentialsJson: '{"client_email":"a"}',
    clearGoogleAnalyticsCredentials: true,
  });
  expect(tab.field("Service-account JSON").value).toBe("");
});

it("opens the setup guide with its six steps", () => {
  const tab = open("Google Analytics", {});
  act(() =>
    [...tab.host.querySelectorAll("button")]
      .find((b) => b.title === "How to connect Google Analytics")!
      .dispatchEvent(new MouseEvent("click", { bubbles: true })),
  );
  const guide = tab.host.querySelector("[role=dialog]")!;
  expect(guide.getAttribute("aria-label")).toBe("Connect Google Analytics");
  expect(guide.querySelectorAll("ol li")).toHaveLength(6);
  expect(guide.textContent).toContain("Read-only access");
});
