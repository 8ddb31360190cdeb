import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import type { ContactCustomField } from "../../platform/types";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import { stubProgram } from "../../test/program";
import { CustomFieldsDialog } from "./CustomFieldsDialog";

const field = (id: number, patch: Partial<ContactCustomField>) =>
  ({
    id,
    label: `Field ${id}`,
    key: `field_${id}`,
    fieldType: "text",
    options: [],
    archived: false,
    createdAt: "",
    updatedAt: "",
    ...patch,
  }) as ContactCustomField;

function render() {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const props = { language: "en", onClose: vi.fn(), onChange: vi.fn(async () => undefined) };
  const shell = { showError: vi.fn(), showNotice: vi.fn() };
  act(() =>
    root.render(
      <ShellContext.Provider value={shell as unknown as ShellServices}>
        <CustomFieldsDialog {...props} />
      </ShellContext.Provider>,
    ),
  );
  const byText = (text: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
  const input = (label: string) =>
    [...host.querySelectorAll(".field")]
      .find((f) => f.querySelector("label, span")?.textContent === label)!
      .querySelector("input, select") as HTMLInputElement;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const type = (element: HTMLInputElement | HTMLSelectElement, value: string) =>
    act(async () => {
      const proto = element instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(element, value);
      element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
    });
  const entries = () => [...host.querySelectorAll(".variable-entry")].map((e) => e.textContent);
  return { host, props, shell, byText, input, click, type, entries, done: () => act(() => root.unmount()) };
}

it("edits a definition with its stored key, and archiving from the active tab returns to adding", async () => {
  let fields = [field(1, { label: "Tier", key: "tier", fieldType: "single_select", options: ["Gold"] }), field(2, {})];
  const calls = stubProgram((name, args) => {
    if (name === "set_contact_custom_field_archived")
      fields = fields.map((f) => (f.id === 1 ? { ...f, archived: true } : f));
    if (name === "save_contact_custom_field") return { body: args.input as object };
    return { body: name === "list_contact_custom_fields" ? fields : null };
  });
  const page = render();
  await act(async () => undefined);
  expect(page.entries()).toEqual(["Tiertier · Single select", "Field 2field_2 · Text"]);

  await page.click(page.host.querySelector(".variable-entry")!);
  expect(page.host.querySelector("h3")!.textContent).toBe("Edit Variable");
  expect(page.input("Variable Key *").disabled).toBe(true);
  await page.type(page.input("Variable Label *"), "Tier level");
  expect(page.input("Variable Key *").value).toBe("tier");
  await page.click(page.byText("Add choice"));
  await page.click(page.byText("Save Variable"));
  expect(calls.find((c) => c[0] === "save_contact_custom_field")![1]).toEqual({
    input: { id: 1, label: "Tier level", key: "tier", fieldType: "single_select", options: ["Gold", ""] },
  });
  expect(page.props.onChange).toHaveBeenCalledTimes(1);
  expect(page.host.querySelector("h3")!.textContent).toBe("Add custom Variable");

  await page.click(page.host.querySelector(".variable-entry")!);
  await page.click(page.byText("Archive Variable"));
  expect(calls.at(-2)).toEqual(["set_contact_custom_field_archived", { fieldId: 1, archived: true }]);
  expect(page.entries()).toEqual(["Field 2field_2 · Text"]);
  expect(page.host.querySelector("h3")!.textContent).toBe("Add custom Variable");
  await page.click(page.byText("Archived"));
  expect(page.entries()).toEqual(["Tiertier · Single select"]);
  page.done();
});

it("a refused save keeps the form and hands the sentence to the page", async () => {
  stubProgram((name) =>
    name === "save_contact_custom_field"
      ? { status: 400, body: "Add at least one choice for a select field." }
      : { body: [] },
  );
  const page = render();
  await act(async () => undefined);
  expect(page.host.textContent).toContain("No active custom Variables.");
  await page.type(page.input("Variable Label *"), "Plan");
  await page.type(page.input("Variable Type *"), "single_select");
  await page.click(page.host.querySelector('[aria-label="Remove choice"]')!);
  expect(page.host.querySelectorAll('[aria-label="Remove choice"]')).toHaveLength(0);
  await page.click(page.byText("Save Variable"));
  expect(page.shell.showError).toHaveBeenCalledTimes(1);
  expect(String(page.shell.showError.mock.calls[0][0])).toContain("Add at least one choice for a select field.");
  expect(page.input("Variable Label *").value).toBe("Plan");
  expect(page.input("Variable Key *").value).toBe("plan");
  page.done();
});
