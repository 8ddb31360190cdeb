import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import { eventually } from "../../test/eventually";
import { stubProgram, type Answer } from "../../test/program";
import { AiEmailDialog, type AiEmailRequest } from "./AiEmailDialog";

function render(request: AiEmailRequest, answer: () => Answer, configured = true) {
  const calls = stubProgram(() => answer());
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const data = emptySharedData();
  const shell = { data: { ...data, settings: { ...data.settings, aiApiKeyConfigured: configured } } };
  const onWritten = vi.fn();
  const onClose = vi.fn();
  const show = (shown: boolean) =>
    act(() =>
      root.render(
        <ShellContext.Provider value={shell as unknown as ShellServices}>
          {shown && <AiEmailDialog request={request} onWritten={onWritten} onClose={onClose} />}
        </ShellContext.Provider>,
      ),
    );
  show(true);
  const main = () => host.querySelector<HTMLButtonElement>(".ai-email-footer button")!;
  const type = async (value: string) => {
    const box = host.querySelector("textarea")!;
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(box, value);
    await act(async () => box.dispatchEvent(new Event("input", { bubbles: true })));
  };
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  return { calls, host, onWritten, onClose, show, main, type, click };
}

const written = { htmlContent: "<p>Hi</p>", outputFormat: "html", provider: "openai", model: "gpt-5.6-terra" };

it("rewrites a non-empty body by default and writes anew once the switch is off", async () => {
  const dialog = render({ format: "html", body: "<p>Old</p>" }, () => ({ body: written }));
  expect(dialog.main().textContent).toBe("Apply AI changes");
  await dialog.type("  Warmer  ");
  await dialog.click(dialog.main());
  await eventually(() => expect(dialog.onWritten).toHaveBeenCalledWith("<p>Hi</p>"));
  expect(dialog.onClose).toHaveBeenCalled();
  expect(dialog.calls[0]).toEqual([
    "generate_ai_email",
    { input: { instruction: "  Warmer  ", currentHtml: "<p>Old</p>", mode: "modify", outputFormat: "html" } },
  ]);

  const fresh = render({ format: "plain", body: "Old text" }, () => ({ body: written }));
  await fresh.click(fresh.host.querySelector("[role=switch]")!);
  expect(fresh.main().textContent).toBe("Write plain-text email");
  await fresh.type("Launch");
  await fresh.click(fresh.main());
  await eventually(() => expect(fresh.calls).toHaveLength(1));
  expect(fresh.calls[0][1]).toEqual({
    input: { instruction: "Launch", currentHtml: null, mode: "generate", outputFormat: "plain" },
  });
});

it("offers no switch on an empty editor, refuses a blank requirement and keeps a failure in the dialog", async () => {
  const dialog = render({ format: "html", body: "  \n" }, () => ({ status: 400, body: "OpenAI request failed." }));
  expect(dialog.host.querySelector("[role=switch]")).toBeNull();
  expect(dialog.main().textContent).toBe("Design HTML email");
  await dialog.type("   ");
  await dialog.click(dialog.main());
  expect(dialog.host.textContent).toContain("Describe the audience, purpose, tone and call to action.");
  expect(dialog.calls).toEqual([]);
  await dialog.type("A launch");
  await dialog.click(dialog.main());
  await eventually(() => expect(dialog.host.textContent).toContain("AI request failed"));
  expect(dialog.host.textContent).toContain("OpenAI request failed.");
  expect(dialog.host.querySelector("textarea")!.value).toBe("A launch");
  expect(dialog.main().disabled).toBe(false);
  expect(dialog.onWritten).not.toHaveBeenCalled();
});

it("drops an answer that arrives after the dialog was closed", async () => {
  let release: (answer: { body: unknown }) => void = () => undefined;
  const dialog = render({ format: "plain", body: "" }, () => new Promise((resolve) => (release = resolve)));
  await dialog.type("Write it");
  await dialog.click(dialog.main());
  expect(dialog.main().textContent).toBe("Creating email…");
  dialog.show(false);
  await act(async () => release({ body: written }));
  await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
  expect(dialog.onWritten).not.toHaveBeenCalled();
});

it("shows that AI is not configured and keeps its main button off without a key", () => {
  const dialog = render({ format: "plain", body: "" }, () => ({ body: written }), false);
  expect(dialog.host.textContent).toContain("AI is not configured");
  expect(dialog.main().disabled).toBe(true);
});
