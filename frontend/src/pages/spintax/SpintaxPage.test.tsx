import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import { stubProgram, type Answer } from "../../test/program";
import { SpintaxPage, spintaxOptions } from "./SpintaxPage";

const greeting = { id: 3, name: "Greeting", content: "{Hi|Hello}", createdAt: "", updatedAt: "" };

function render(answer: (name: string, args: Record<string, unknown>) => Answer) {
  const calls = stubProgram(answer);
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: { ...emptySharedData(), spintaxPresets: [greeting] },
    language: "en",
    counters: { newPreset: 4 },
    reloadSpintaxPresets: vi.fn(async () => undefined),
    showError: vi.fn(),
  } as unknown as ShellServices;
  const draw = (newPreset: number) =>
    act(() =>
      root.render(
        <ShellContext.Provider value={{ ...shell, counters: { ...shell.counters, newPreset } }}>
          <SpintaxPage />
        </ShellContext.Provider>,
      ),
    );
  draw(4);
  const button = (text: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text || b.title === text)!;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const field = (tag: "input" | "textarea") => host.querySelector(tag)!;
  const type = async (element: HTMLInputElement | HTMLTextAreaElement, value: string) => {
    const prototype = element instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
    await act(async () => element.dispatchEvent(new Event("input", { bubbles: true })));
  };
  const chips = () => [...host.querySelectorAll(".spintax-options .chip")].map((c) => c.textContent);
  return { calls, host, shell, draw, button, click, field, type, chips };
}

it.each([
  ["{Hello|Hi|Greetings}", ["Hello", "Hi", "Greetings"]],
  ["Hello|Hi", ["Hello", "Hi"]],
  ["{a||b}", ["a", "", "b"]],
  ["{{a|b}|c}", ["{a", "b}", "c"]],
  ["{Hello}", ["Hello"]],
])("previews %s as its options", (content, options) => {
  expect(spintaxOptions(content)).toEqual(options);
});

it("saves only a named preset with alternatives, keeps a refused one, and clears after a stored one", async () => {
  let refuse = true;
  const page = render((name) => {
    if (name !== "save_spintax_preset") return { body: null };
    return refuse
      ? { status: 400, body: "Use spintax format such as {Hello|Hi|Greetings}." }
      : { body: { ...greeting, id: 8 } };
  });
  const save = () => page.button("Save preset") as HTMLButtonElement;
  expect(page.field("textarea").value).toBe("{Hello|Hi|Greetings}");
  expect(page.chips()).toEqual(["Hello", "Hi", "Greetings"]);
  expect(save().disabled).toBe(true); // no name yet
  await page.type(page.field("input"), "  ");
  expect(save().disabled).toBe(true);
  await page.type(page.field("input"), "Opening");
  await page.type(page.field("textarea"), "{Hello}");
  expect(save().disabled).toBe(true); // no "|"
  await page.type(page.field("textarea"), "Hello|Hi");
  expect(page.chips()).toEqual(["Hello", "Hi"]);
  expect(save().disabled).toBe(false);

  await page.click(save());
  expect(page.calls.at(-1)).toEqual([
    "save_spintax_preset",
    { input: { id: null, name: "Opening", content: "Hello|Hi" } },
  ]);
  expect(String((page.shell.showError as ReturnType<typeof vi.fn>).mock.calls[0][0])).toContain(
    "Use spintax format such as {Hello|Hi|Greetings}.",
  );
  expect(page.field("input").value).toBe("Opening");
  expect(page.field("textarea").value).toBe("Hello|Hi");
  expect(page.shell.reloadSpintaxPresets).not.toHaveBeenCalled();

  refuse = false;
  await page.type(page.field("textarea"), "{Hello|Hi}");
  await page.click(save());
  expect(page.field("input").value).toBe("");
  expect(page.field("textarea").value).toBe("{Hello|Hi|Greetings}");
  expect(page.shell.reloadSpintaxPresets).toHaveBeenCalledTimes(1);
});

it("edits a preset, and the header's New preset or Cancel returns to a new one", async () => {
  const page = render(() => ({ body: greeting }));
  expect(page.host.textContent).toContain("1 presets");
  await page.click(page.button("Edit spintax preset"));
  expect(page.host.querySelector("h2")!.textContent).toBe("Edit spintax preset");
  expect(page.field("input").value).toBe("Greeting");
  await page.type(page.field("input"), "Greeting two");
  await page.click(page.button("Update preset"));
  expect(page.calls.at(-1)).toEqual([
    "save_spintax_preset",
    { input: { id: 3, name: "Greeting two", content: "{Hi|Hello}" } },
  ]);
  expect(page.host.querySelector("h2")!.textContent).toBe("New spintax preset");

  await page.click(page.button("Edit spintax preset"));
  page.draw(5); // the header's "New preset"
  expect(page.host.querySelector("h2")!.textContent).toBe("New spintax preset");
  expect(page.field("input").value).toBe("");
  await page.click(page.button("Edit spintax preset"));
  await page.click(page.button("Cancel"));
  expect(page.field("input").value).toBe("");
});

it("deletes a preset only after the question is confirmed", async () => {
  let confirmed = false;
  const page = render((name) => (name === "shell_confirm" ? { body: confirmed } : { body: null }));
  await page.click(page.button("Delete spintax preset"));
  expect(page.calls).toEqual([["shell_confirm", { message: "Delete spintax preset “Greeting”?" }]]);
  confirmed = true;
  await page.click(page.button("Delete spintax preset"));
  expect(page.calls.at(-1)).toEqual(["delete_spintax_preset", { presetId: 3 }]);
  expect(page.shell.reloadSpintaxPresets).toHaveBeenCalledTimes(1);
});
