import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it } from "vitest";
import { eventually } from "../test/eventually";
import { stubProgram } from "../test/program";
import { App } from "./App";
import { emptySharedData } from "../platform/defaults";
import type { AppSettings } from "../platform/types";

const settings = (patch: Partial<AppSettings>): AppSettings => ({
  ...emptySharedData().settings,
  language: "en",
  layoutTheme: "office",
  ...patch,
});

const settle = () => act(async () => new Promise((resolve) => setTimeout(resolve, 20)));

describe("the shell's shared data", () => {
  it("keeps settings saved while a full reload was under way instead of the older ones it read", async () => {
    let held: (() => void) | null = null;
    let readings = 0;
    let stored = settings({ appearance: "light" });
    stubProgram((name, args) => {
      if (name === "get_agreement_status") return { body: { accepted: true, version: args.version } };
      if (name === "get_language") return { body: stored.language };
      if (name === "set_language") {
        stored = { ...stored, language: String(args.language) };
        return { body: null };
      }
      if (name === "save_settings") {
        stored = { ...stored, appearance: "dark" };
        return { body: stored };
      }
      if (name === "get_settings") {
        readings += 1;
        // The second reading (the reload after a language change) answers late, with what it read before the save.
        const read = stored;
        if (readings === 2) return new Promise((resolve) => (held = () => resolve({ body: read })));
        return { body: read };
      }
      if (name.startsWith("list_")) return { body: [] };
      if (name === "count_contacts") return { body: 0 };
      if (name === "check_for_updates") return { body: { available: false } };
      return { body: null };
    });
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createRoot(host);
    act(() => root.render(<App root={host} />));
    const toggle = () => host.querySelector<HTMLButtonElement>(".appearance-switch")!;
    await eventually(() => expect(toggle().disabled).toBe(false));
    const language = host.querySelector<HTMLSelectElement>('select[aria-label="Language"]')!;

    act(() => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(language, "ms-MY");
      language.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await eventually(() => expect(held).not.toBeNull());
    act(() => toggle().dispatchEvent(new MouseEvent("click", { bubbles: true })));
    await eventually(() => expect(document.documentElement.dataset.theme).toBe("dark"));

    await act(async () => held!());
    // Nothing shows when the late reading has been dealt with; give it time to do harm.
    await settle();
    expect(document.documentElement.dataset.theme).toBe("dark");
    act(() => root.unmount());
  });
});
