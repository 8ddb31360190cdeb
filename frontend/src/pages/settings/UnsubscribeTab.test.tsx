import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { AppSettings } from "../../platform/types";
import { UnsubscribeTab } from "./UnsubscribeTab";
import { footerLength, footerPreview, footerProblem, shownFooters } from "./unsubscribeFooters";

const tooLong = "Each unsubscribe footer must be 500 characters or fewer.";
const blank = (code: string) => `Enter an unsubscribe footer message for ${code}, or remove that language.`;

describe("unsubscribe footer rules", () => {
  it("counts code points and marks a card as the save would refuse it", () => {
    expect(footerLength("STOP 😀")).toBe(6);
    const cases: [string, boolean, string][] = [
      ["a".repeat(500), true, ""],
      ["😀".repeat(500), true, ""],
      ["a".repeat(501), false, tooLong],
      [" ".repeat(501), true, tooLong],
      ["  \n ", true, blank("pt-BR")],
      ["  \n ", false, ""],
    ];
    for (const [text, monitoring, expected] of cases)
      expect(footerProblem("pt-BR", text, monitoring), `${text.length} ${monitoring}`).toBe(expected);
  });

  it("picks the recipient's footer, then the application language's, then English, then the first written", () => {
    const footers = { en: "Reply STOP.", ms: "Balas STOP.", "zh-CN": "回复 STOP。" };
    const cases: [Record<string, string>, string, string, string][] = [
      [footers, "ms-MY", "en", "Balas STOP."],
      [footers, "zh_cn", "en", "回复 STOP。"],
      [footers, "zh-TW", "ms-MY", "Balas STOP."],
      [footers, "", "zh-CN", "回复 STOP。"],
      [footers, "x", "fr", "Reply STOP."],
      [{ en: "   ", ms: "Balas STOP." }, "", "en", "Balas STOP."],
    ];
    for (const [map, recipient, application, expected] of cases)
      expect(footerPreview(map, recipient, application)?.text, `${recipient} ${application}`).toBe(expected);
    expect(footerPreview({ en: " ", ms: "" }, "en", "en")).toBeNull();
  });

  it("draws the HTML form with the mail's footer style around the escaped, trimmed text", () => {
    expect(footerPreview({ en: "  Reply STOP & <b>bye</b>\n" }, "", "en")).toEqual({
      html:
        '<div style="margin-top:24px;padding-top:12px;border-top:1px solid #e5e0ea;color:#766b80;' +
        'font-family:Arial,sans-serif;font-size:11px;line-height:1.5">Reply STOP &amp; &lt;b&gt;bye&lt;/b&gt;</div>',
      text: "Reply STOP & <b>bye</b>",
    });
  });

  it("shows an empty map as the three single-language texts, and a map in key order", () => {
    const legacy = { unsubscribeFooterEn: "E", unsubscribeFooterMs: "M", unsubscribeFooterZhCn: "Z" };
    expect(Object.entries(shownFooters({ ...legacy, unsubscribeFooters: {} }))).toEqual([
      ["en", "E"],
      ["ms", "M"],
      ["zh-CN", "Z"],
    ]);
    expect(Object.keys(shownFooters({ ...legacy, unsubscribeFooters: { "pt-BR": "P", en: "E", fr: "F" } }))).toEqual([
      "en",
      "fr",
      "pt-BR",
    ]);
  });
});

function renderTab(settings: Partial<AppSettings>) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  let latest = { ...emptySharedData().settings, ...settings };
  function Stateful() {
    const [working, setWorking] = useState(latest);
    latest = working;
    return <UnsubscribeTab working={working} change={(patch) => setWorking((w) => ({ ...w, ...patch }))} />;
  }
  const shell = { language: "en" } as ShellServices;
  act(() =>
    createRoot(host).render(
      <ShellContext.Provider value={shell}>
        <Stateful />
      </ShellContext.Provider>,
    ),
  );
  const setValue = (element: HTMLInputElement | HTMLTextAreaElement, value: string) =>
    act(() => {
      const prototype = Object.getPrototypeOf(element) as object;
      Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
      element.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const card = (code: string) => host.querySelector<HTMLElement>(`.language-card[data-language="${code}"]`)!;
  const button = (within: Element, name: string) =>
    [...within.querySelectorAll("button")].find((b) => b.textContent === name)!;
  return {
    host,
    working: () => latest,
    card,
    codes: () => [...host.querySelectorAll<HTMLElement>(".language-card")].map((c) => c.dataset.language),
    footer: (code: string, text: string) => setValue(card(code).querySelector("textarea")!, text),
    typeCode: (text: string) => setValue(host.querySelector<HTMLInputElement>(".language-add input")!, text),
    addButton: () => button(host.querySelector(".language-add")!, "Add language"),
    removeButton: (code: string) => button(card(code), "Remove language"),
    toggle: () => act(() => host.querySelector<HTMLInputElement>('[role="switch"]')!.click()),
    preview: () => host.querySelector(".unsubscribe-preview")!,
  };
}

describe("Unsubscribe monitoring tab", () => {
  const legacy = {
    unsubscribeFooters: {},
    unsubscribeFooterEn: "Reply STOP.",
    unsubscribeFooterMs: "Balas STOP.",
    unsubscribeFooterZhCn: "回复 STOP。",
  };

  it("shows an empty map as the three single-language texts, which the first edit writes into the map", () => {
    const tab = renderTab(legacy);
    expect(tab.codes()).toEqual(["en", "ms", "zh-CN"]);
    expect(tab.card("ms").querySelector("textarea")!.value).toBe("Balas STOP.");
    tab.footer("ms", "Balas STOP sahaja.");
    expect(tab.working().unsubscribeFooters).toEqual({
      en: "Reply STOP.",
      ms: "Balas STOP sahaja.",
      "zh-CN": "回复 STOP。",
    });
  });

  it("adds a language under its normalised code only when it is new and valid", () => {
    const tab = renderTab(legacy);
    for (const refused of ["e", "MS", "zh_cn"]) {
      tab.typeCode(refused);
      expect(tab.addButton().disabled, refused).toBe(true);
    }
    tab.typeCode("pt_br");
    act(() => tab.addButton().click());
    expect(tab.working().unsubscribeFooters).toEqual({
      ...{ en: "Reply STOP.", ms: "Balas STOP." },
      "pt-BR": "",
      "zh-CN": "回复 STOP。",
    });
    expect(tab.codes()).toEqual(["en", "ms", "pt-BR", "zh-CN"]);
  });

  it("marks a blank card only while the switch is on, a long one always, and counts characters", () => {
    const tab = renderTab({
      unsubscribeMonitoringEnabled: false,
      unsubscribeFooters: { en: "", fr: "Répondez STOP." },
    });
    const mark = (code: string) => tab.card(code).querySelector(".language-card-error")?.textContent ?? "";
    expect(mark("en")).toBe("");
    tab.toggle();
    expect(mark("en")).toBe(blank("en"));
    expect(tab.card("en").className).toContain("is-invalid");
    tab.footer("fr", "😀".repeat(500));
    expect(tab.card("fr").querySelector(".footer-counter")!.textContent).toBe("500 / 500");
    expect(mark("fr")).toBe("");
    tab.footer("fr", "😀".repeat(501));
    expect(mark("fr")).toBe(tooLong);
    tab.toggle();
    expect([mark("en"), mark("fr")]).toEqual(["", tooLong]);
  });

  it("never removes the last language", () => {
    const tab = renderTab({ unsubscribeFooters: { en: "Reply STOP.", ms: "Balas STOP." } });
    expect(tab.removeButton("en").disabled).toBe(false);
    act(() => tab.removeButton("en").click());
    expect(tab.working().unsubscribeFooters).toEqual({ ms: "Balas STOP." });
    expect(tab.removeButton("ms").disabled).toBe(true);
  });

  it("previews the recipient's footer while monitoring is on, and says there is none while it is off", () => {
    const tab = renderTab({ ...legacy, language: "zh-CN", unsubscribeMonitoringEnabled: false });
    expect(tab.preview().textContent).toContain("Campaign mail carries no footer while monitoring is off.");
    expect(tab.preview().querySelector("iframe")).toBeNull();
    tab.toggle();
    expect(tab.preview().querySelector("pre")!.textContent).toBe("回复 STOP。");
    const language = tab.preview().querySelector("input")!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(language, "ms-MY");
      language.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(tab.preview().querySelector("pre")!.textContent).toBe("Balas STOP.");
    expect(tab.preview().querySelector("iframe")!.getAttribute("srcdoc")).toContain(">Balas STOP.</div>");
    expect(tab.preview().querySelector("pre")!.hasAttribute("data-i18n-skip")).toBe(true);
  });
});
