import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { EmailSignature } from "../../platform/types";
import { eventually } from "../../test/eventually";
import { stubProgram, type Answer } from "../../test/program";
import { SignaturesTab, wrongImageType } from "./SignaturesTab";

const team: EmailSignature = {
  id: 2,
  name: "Team",
  htmlContent: "<p>The <b>team</b></p>",
  textContent: "The team, ".repeat(10),
  isDefault: true,
  createdAt: "",
  updatedAt: "",
};
const picture: EmailSignature = { ...team, id: 5, name: "Picture", textContent: "", isDefault: false };

function render(answer: (name: string) => Answer) {
  const calls = stubProgram((name) => answer(name));
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: { ...emptySharedData(), signatures: [team, picture] },
    language: "en",
    reloadSharedData: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
  } as unknown as ShellServices;
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <SignaturesTab />
      </ShellContext.Provider>,
    ),
  );
  const button = (text: string, index = 0) =>
    [...host.querySelectorAll("button")].filter((b) => b.textContent?.trim() === text || b.title === text)[index];
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const name = () => host.querySelector<HTMLInputElement>(".signature-form input:not([type])")!;
  const text = () => host.querySelector<HTMLTextAreaElement>(".signature-form textarea")!;
  const type = async (element: HTMLInputElement | HTMLTextAreaElement, value: string) => {
    const prototype = element instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
    await act(async () => element.dispatchEvent(new Event("input", { bubbles: true })));
  };
  const pick = (file: File) => {
    const input = host.querySelector<HTMLInputElement>("input[type=file]")!;
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    return act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
  };
  return { calls, host, shell, button, click, name, text, type, pick };
}

const errors = (shell: ShellServices) =>
  (shell.showError as ReturnType<typeof vi.fn>).mock.calls.map(([e]) => String(e));

it("lists signatures with the default marked and a summary of the plain text, else HTML signature", () => {
  const page = render(() => ({ body: null }));
  const entries = [...page.host.querySelectorAll(".signature-entry .library-entry-text")].map((e) => e.textContent);
  expect(entries[0]).toBe(`TeamDefault · ${team.textContent.slice(0, 70)}`);
  expect(entries[1]).toBe("PictureHTML signature");
});

it("keeps a refused signature in the form and clears the form only once the program stored it", async () => {
  let refuse = true;
  const page = render((name) => {
    if (name !== "save_signature") return { body: null };
    return refuse ? { status: 400, body: "Signature name is required." } : { body: team };
  });
  await page.click(page.button("Edit signature"));
  expect(page.name().value).toBe("Team");
  expect(page.host.querySelector(".editor-canvas")!.innerHTML).toBe(team.htmlContent);
  await page.type(page.name(), "   ");
  await page.click(page.button("Update signature"));
  expect(page.calls.at(-1)).toEqual([
    "save_signature",
    { input: { id: 2, name: "   ", htmlContent: team.htmlContent, textContent: team.textContent, isDefault: true } },
  ]);
  expect(errors(page.shell)).toEqual(["Error: Signature name is required."]);
  expect(page.name().value).toBe("   ");
  expect(page.text().value).toBe(team.textContent);
  expect(page.button("Update signature")).toBeDefined();
  expect(page.shell.reloadSharedData).not.toHaveBeenCalled();

  refuse = false;
  await page.type(page.name(), "Team");
  await page.click(page.button("Update signature"));
  expect(page.name().value).toBe("");
  expect(page.text().value).toBe("");
  expect(page.host.querySelector(".editor-canvas")!.innerHTML).toBe("");
  expect(page.button("Add signature")).toBeDefined();
  expect(page.shell.reloadSharedData).toHaveBeenCalledTimes(1);
  expect(page.shell.showNotice).toHaveBeenCalledWith("Email signature saved.");
});

it("deletes at once, and a signature being edited leaves the form with it", async () => {
  const page = render(() => ({ body: null }));
  await page.click(page.button("Edit signature", 1));
  expect(page.name().value).toBe("Picture");
  await page.click(page.button("Delete signature", 1));
  expect(page.calls).toEqual([["delete_signature", { signatureId: 5 }]]);
  expect(page.name().value).toBe("");
  expect(page.shell.showNotice).toHaveBeenCalledWith("Email signature deleted.");
});

it("puts an uploaded picture into the HTML as a data address, and refuses files that are not such pictures", async () => {
  const page = render(() => ({ body: null }));
  await page.pick(new File([new Uint8Array([137, 80, 78, 71])], "logo.png", { type: "image/png" }));
  // The file is read in the background; the picture lands in the canvas once it has been.
  await eventually(() => expect(page.host.querySelector(".editor-canvas img")).not.toBeNull());
  const image = page.host.querySelector<HTMLImageElement>(".editor-canvas img")!;
  expect(image.getAttribute("src")).toBe("data:image/png;base64,iVBORw==");
  expect(image.getAttribute("alt")).toBe("Signature image");
  expect(image.getAttribute("style")).toBe("display:block;max-width:320px;width:auto;height:auto;border:0");

  await page.pick(new File(["<svg onload='alert(1)'/>"], "x.svg", { type: "image/svg+xml" }));
  expect(errors(page.shell)).toEqual([`Error: ${wrongImageType}`]);
  expect(page.host.querySelectorAll(".editor-canvas img")).toHaveLength(1);
});
