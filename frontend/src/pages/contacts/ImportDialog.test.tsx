import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { ContactCustomField, ContactImportPreview, EmailList } from "../../platform/types";
import { eventually } from "../../test/eventually";
import { stubProgram } from "../../test/program";
import { ImportDialog } from "./ImportDialog";

const lists = [{ id: 3, name: "Newsletter" }] as EmailList[];
const fields = [
  { id: 1, label: "Tier", key: "tier", archived: false },
  { id: 2, label: "Old", key: "old", archived: true },
] as ContactCustomField[];

const preview = (severities: string[], unknownFields: string[] = []): ContactImportPreview => ({
  totalRows: 5,
  readyRows: 5 - severities.length,
  duplicateRows: 0,
  issues: severities.map((severity, i) => ({ row: i + 2, field: "email", severity, message: `Issue ${i}` })),
  unknownFields,
});

async function render() {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: emptySharedData(),
    language: "en",
    selectedListId: null,
    reloadSharedData: vi.fn(async () => undefined),
    reloadContacts: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
  } as unknown as ShellServices;
  const onClose = vi.fn();
  const file = new File(["email,custom.plan\na@example.com,Gold\n"], "people.csv");
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <ImportDialog file={file} lists={lists} fields={fields} startListId={3} onClose={onClose} />
      </ShellContext.Provider>,
    ),
  );
  // The file is read in the background; the dialog asks for its preview once it has been.
  await eventually(() => expect(globalThis.fetch).toHaveBeenCalled());
  const button = (text: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
  const radio = (text: string) =>
    [...host.querySelectorAll("label.import-choice")]
      .find((l) => l.textContent?.startsWith(text))!
      .querySelector("input")!;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const choose = (select: HTMLSelectElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value")!.set!.call(select, value);
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
  const type = (input: HTMLInputElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  return { host, shell, onClose, button, radio, click, choose, type, done: () => act(() => root.unmount()) };
}

it("shows three errors and no warnings with both tabs and the continue button", async () => {
  stubProgram(() => ({ body: preview(["error", "error", "error"]) }));
  const dialog = await render();
  await eventually(() => expect(dialog.button("Errors (3)")).toBeTruthy());
  expect(dialog.host.querySelectorAll("tbody tr")).toHaveLength(3);
  expect(dialog.host.textContent).toContain("3 import errors found");
  await dialog.click(dialog.button("Warnings (0)"));
  expect(dialog.host.textContent).toContain("No warnings.");
  expect(dialog.button("Continue import").disabled).toBe(false);
  dialog.done();
});

it("applies only the latest preview, keeps mappings out of it, and commits them", async () => {
  let release: (answer: { body: unknown }) => void = () => undefined;
  const calls = stubProgram((name, _args, call) => {
    if (name === "import_contacts")
      return { body: { imported: 4, updated: 1, duplicates: 1, invalid: 2, skipped: 0, risky: 0, messages: [] } };
    // The first preview answers late, after the one a changed choice asked for.
    if (call === 1) return new Promise((resolve) => (release = resolve));
    return { body: preview([], ["plan", "note"]) };
  });
  const dialog = await render();
  expect(dialog.host.textContent).toContain("Checking the import file…");
  await dialog.type(dialog.host.querySelector<HTMLInputElement>('input[type="text"]')!, "Trade fair");
  await act(async () => release({ body: preview(["error"]) }));
  expect(dialog.host.textContent).not.toContain("import error");
  expect(dialog.button("Import contacts").disabled).toBe(false);

  await dialog.click(dialog.radio("Skip existing contacts"));
  await dialog.click(dialog.radio("Map to existing fields"));
  const previews = calls.filter(([name]) => name === "preview_contact_import").length;
  const mapping = [...dialog.host.querySelectorAll(".import-mappings select")] as HTMLSelectElement[];
  expect([...mapping[0].options].map((o) => o.textContent)).toEqual(["Reject this field", "Tier"]);
  await dialog.choose(mapping[0], "tier");
  expect(calls.filter(([name]) => name === "preview_contact_import")).toHaveLength(previews);

  await dialog.click(dialog.button("Import contacts"));
  const sent = calls.find(([name]) => name === "import_contacts")![1].input;
  expect(sent).toMatchObject({
    listId: 3,
    consentSource: "Trade fair",
    filename: "people.csv",
    duplicateAction: "skip",
    unknownFieldAction: "map",
    fieldMappings: { plan: "tier" },
    continueOnErrors: true,
  });
  expect(dialog.onClose).toHaveBeenCalled();
  expect(dialog.shell.reloadContacts).toHaveBeenCalled();
  expect(dialog.shell.showNotice).toHaveBeenCalledWith("Imported 4; updated 1; skipped 0; incomplete or invalid 2.");
  dialog.done();
});
