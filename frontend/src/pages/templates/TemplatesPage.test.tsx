import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { HtmlTemplate } from "../../platform/types";
import { stubProgram, type Answer } from "../../test/program";
import { TemplatesPage } from "./TemplatesPage";

const stored: HtmlTemplate[] = [
  {
    id: 4,
    name: "Offer: A/B?",
    templateFormat: "html",
    htmlContent: "<!doctype html><html><body><p>Stored offer</p></body></html>",
    textContent: "",
    createdAt: "2026-05-01 08:00:00",
    updatedAt: "2026-05-02 12:00:00",
  },
  {
    id: 5,
    name: "Plain note",
    templateFormat: "plain",
    htmlContent: "",
    textContent: "Hi there",
    createdAt: "2026-05-01 08:00:00",
    updatedAt: "2026-05-01 12:00:00",
  },
];

function render(answer: (name: string, args: Record<string, unknown>) => Answer, aiApiKeyConfigured = false) {
  const calls = stubProgram(answer);
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  let newTemplate = 0;
  const shell = {
    data: {
      ...emptySharedData(),
      htmlTemplates: stored,
      settings: { ...emptySharedData().settings, aiApiKeyConfigured },
    },
    language: "en",
    contacts: [],
    counters: { newTemplate },
    reloadHtmlTemplates: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
  } as unknown as ShellServices;
  const draw = () =>
    act(() =>
      root.render(
        <ShellContext.Provider value={{ ...shell, counters: { ...shell.counters, newTemplate } }}>
          <TemplatesPage />
        </ShellContext.Provider>,
      ),
    );
  draw();
  const all = (selector: string) => [...host.querySelectorAll<HTMLElement>(selector)];
  const button = (text: string) =>
    all("button").find((b) => b.textContent?.trim() === text || b.title === text) as HTMLButtonElement;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const labelled = (text: string) => {
    const label = all("label").find((l) => l.textContent?.trim() === text) as HTMLLabelElement;
    return host.querySelector<HTMLInputElement>(`[id="${label.htmlFor}"]`) as HTMLInputElement;
  };
  const type = async (element: HTMLInputElement | HTMLTextAreaElement, value: string) => {
    const prototype = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
    Object.getOwnPropertyDescriptor(prototype.prototype, "value")!.set!.call(element, value);
    await act(async () => element.dispatchEvent(new Event("input", { bubbles: true })));
  };
  const choose = async (element: HTMLSelectElement, value: string) => {
    element.value = value;
    await act(async () => element.dispatchEvent(new Event("change", { bubbles: true })));
  };
  const structure = () => all(".layout-block-row").map((row) => row.textContent);
  const pressNew = () => {
    newTemplate += 1;
    draw();
  };
  const done = () => {
    act(() => root.unmount());
    host.remove();
  };
  return { calls, shell, host, all, button, click, labelled, type, choose, structure, pressNew, done };
}

const saved = (args: Record<string, unknown>) => ({
  ...(args.input as object),
  id: 9,
  createdAt: "2026-06-01 10:00:00",
  updatedAt: "2026-06-01 10:00:00",
});

it("builds a new template from blocks and saves the generated document", async () => {
  const page = render((name, args) => ({ body: name === "save_html_template" ? saved(args) : null }));
  expect(page.host.querySelector("h2")?.textContent).toBe("Email Template");
  expect(page.all(".template-workspace h2")[0].textContent).toBe("Create email template");
  expect(page.structure()).toEqual(["1Custom HTML<h1>Hello {{first_name}}</h1><p>Write your message here.</p>"]);
  // Nothing at either end, and no rewrite of the untouched body.
  await page.click(page.button("Move up"));
  expect(page.button("Save template").disabled).toBe(true);

  await page.type(page.labelled("Template name"), "  Spring  ");
  await page.click(page.button("Heading"));
  await page.type(page.labelled("Content"), "Big <news>");
  await page.click(page.button("Spacer"));
  await page.type(page.labelled("Height (px)"), "3");
  expect(page.all(".layout-count")[0].textContent).toBe("3 blocks");
  expect(page.structure()[2]).toBe("3Spacer3px");
  await page.click(page.button("Move up"));
  expect(page.structure().map((row) => row?.slice(0, 2))).toEqual(["1C", "2S", "3H"]);

  await page.click(page.button("Save template"));
  const [, args] = page.calls.find(([name]) => name === "save_html_template")!;
  const input = args.input as Record<string, string | null>;
  expect(input).toMatchObject({ id: null, name: "  Spring  ", templateFormat: "html" });
  expect(input.textContent).toBe("Hello {{first_name}},\n\nWrite your message here.");
  const body = input.htmlContent as string;
  expect(body.startsWith("<!doctype html>")).toBe(true);
  expect(body.indexOf("<h1>Hello")).toBeLessThan(body.indexOf('height="8"'));
  expect(body.indexOf('height="8"')).toBeLessThan(body.indexOf("Big &lt;news&gt;"));
  expect(page.shell.reloadHtmlTemplates).toHaveBeenCalledTimes(1);
  expect(page.button("Update template")).toBeTruthy();
  expect(page.all(".template-workspace h2")[0].textContent).toBe("Edit email template");

  // Deleting every block leaves one default text block.
  for (let i = 0; i < 3; i++) await page.click(page.button("Delete block"));
  expect(page.structure()).toEqual([expect.stringMatching(/^1TextWrite a concise message/)]);
  page.done();
});

it("loads a stored template, exports it under a cleaned name and starts over on the header's request", async () => {
  const page = render((name) => {
    if (name === "shell_save_dialog") return { body: "/tmp/out/Offer- A-B-.html" };
    if (name === "export_html_template") return { body: "/tmp/out/Offer- A-B-.html" };
    return { body: null };
  });
  expect(page.all(".template-entry").map((entry) => entry.textContent)).toEqual([
    "Offer: A/B?HTML · Updated 5/2/2026",
    "Plain notePlain text · Updated 5/1/2026",
  ]);
  await page.type(page.host.querySelector<HTMLInputElement>("input[type=search]")!, "offer");
  expect(page.all(".template-entry")).toHaveLength(1);
  await page.choose(
    page.host.querySelector<HTMLSelectElement>("select[aria-label='Filter by template type']")!,
    "plain",
  );
  expect(page.host.querySelector(".template-rail .field-note")?.textContent).toBe("No templates match these filters.");
  await page.type(page.host.querySelector<HTMLInputElement>("input[type=search]")!, "");
  await page.choose(page.host.querySelector<HTMLSelectElement>("select[aria-label='Filter by template type']")!, "");

  await page.click(page.all(".template-entry")[0]);
  expect(page.labelled("Template name").value).toBe("Offer: A/B?");
  expect(page.structure()).toEqual([expect.stringMatching(/^1Custom HTML<!doctype html>/)]);
  await page.click(page.button("Export HTML"));
  const dialog = page.calls.find(([name]) => name === "shell_save_dialog")![1];
  expect(dialog).toEqual({ suggestedName: "Offer- A-B-.html", filterName: "HTML email", extensions: ["html"] });
  expect(page.calls.find(([name]) => name === "export_html_template")![1]).toEqual({
    templateId: 4,
    outputPath: "/tmp/out/Offer- A-B-.html",
  });

  // A format changed but not saved picks the extension after the page's format.
  await page.choose(page.labelled("Template type") as unknown as HTMLSelectElement, "plain");
  await page.click(page.button("Export TXT"));
  expect(page.calls.filter(([name]) => name === "shell_save_dialog")[1][1]).toMatchObject({
    suggestedName: "Offer- A-B-.txt",
    filterName: "Plain-text email",
  });

  await page.click(page.all(".template-entry")[1]);
  expect(page.all(".template-entry.is-active")[0].textContent).toContain("Plain note");
  expect(page.host.querySelector(".editor-canvas--plain")?.textContent).toBe("Hi there");
  page.pressNew();
  expect(page.labelled("Template name").value).toBe("");
  expect(page.all(".template-entry.is-active")).toHaveLength(0);
  expect(page.structure()).toHaveLength(1);
  expect(page.shell.showError).not.toHaveBeenCalled();
  page.done();
});

it("shows an HTML block's markup only as text and previews it in a frame without scripts", async () => {
  const page = render(() => ({ body: null }));
  await page.click(page.button("HTML"));
  const hostile = '<script>window.ran = 1</script><img src="x" onerror="window.ran = 2">';
  await page.type(page.labelled("HTML"), hostile);
  expect(page.host.querySelector("script")).toBeNull();
  expect(page.host.querySelector("img")).toBeNull();
  await page.click(page.all("[role=tab]").find((tab) => tab.textContent === "Preview")!);
  const frame = page.host.querySelector("iframe")!;
  expect(frame.getAttribute("sandbox")).toBe("");
  expect(frame.title).toBe("HTML template preview");
  expect(frame.getAttribute("srcdoc")).toContain(hostile);
  page.done();
});

it("cleans AI-written HTML as uploaded HTML is cleaned and shows it in the preview", async () => {
  const written = '<p onclick="window.ran = 1">Hi</p><script>window.ran = 2</script>';
  const page = render((name) => ({ body: name === "generate_ai_email" ? { htmlContent: written } : null }), true);
  await page.click(page.button("Design with AI"));
  await page.type(page.host.querySelector<HTMLTextAreaElement>(".ai-email-dialog textarea")!, "Shorter");
  await page.click(page.button("Apply AI changes"));
  await vi.waitFor(() => expect(page.host.querySelector(".ai-email-dialog")).toBeNull());
  expect(page.all("[role=tab]").find((tab) => tab.getAttribute("aria-selected") === "true")?.textContent).toBe(
    "Preview",
  );
  expect(page.host.querySelector("iframe")!.getAttribute("srcdoc")).toBe("<p>Hi</p>");
  page.done();
});
