import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import { stubProgram } from "../../test/program";
import { BulkEditDialog } from "./ContactActionDialogs";

function render() {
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
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <BulkEditDialog ids={[4, 9]} onClose={onClose} />
      </ShellContext.Provider>,
    ),
  );
  const button = (text: string) =>
    [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
  const input = (label: string) => document.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;
  const box = (label: string) =>
    [...document.querySelectorAll("label.check-row")].find((l) => l.textContent === label)!.querySelector("input")!;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  const type = (element: HTMLInputElement, value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(element, value);
      element.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const blur = (element: HTMLInputElement) =>
    act(() => element.dispatchEvent(new FocusEvent("focusout", { bubbles: true })));
  return { shell, onClose, button, input, box, click, type, blur, done: () => act(() => root.unmount()) };
}

it("sends the chosen country with its code, only the checked fields, and one key per normalised name", async () => {
  const calls = stubProgram(() => ({ body: 2 }));
  const dialog = render();
  const update = () => dialog.button("Update 2 contacts");
  expect(update().disabled).toBe(true);
  expect(dialog.input("Country").disabled).toBe(true);

  await dialog.click(dialog.box("Country"));
  dialog.type(dialog.input("Country"), "france");
  dialog.blur(dialog.input("Country"));
  expect(dialog.input("Country").value).toBe("");
  dialog.type(dialog.input("Country"), "France");
  dialog.blur(dialog.input("Country"));
  expect(dialog.input("Country").value).toBe("France");

  await dialog.click(dialog.box("Custom personalization"));
  await dialog.click(dialog.button("Add value"));
  const keys = [...document.querySelectorAll<HTMLInputElement>('input[placeholder="field_name"]')];
  const values = [...document.querySelectorAll<HTMLInputElement>('input[placeholder="Personalized value"]')];
  dialog.type(keys[0], " Favourite Colour ");
  dialog.type(values[0], "red");
  dialog.type(keys[1], "favourite colour");
  dialog.type(values[1], "<b>blue</b>");
  await dialog.click(update());
  expect(calls).toEqual([
    [
      "bulk_update_contacts",
      {
        input: {
          contactIds: [4, 9],
          country: "France",
          countryCode: "FR",
          customFields: { favourite_colour: "<b>blue</b>" },
        },
      },
    ],
  ]);
  expect(dialog.onClose).toHaveBeenCalled();
  expect(dialog.shell.reloadContacts).toHaveBeenCalled();
  expect(dialog.shell.showNotice).toHaveBeenCalledWith("2 contacts updated.");
  dialog.done();
});

it("clears the country and its code when the checked country is left empty", async () => {
  const calls = stubProgram(() => ({ body: 1 }));
  const dialog = render();
  await dialog.click(dialog.box("Country"));
  await dialog.click(dialog.button("Update 2 contacts"));
  expect(calls[0][1]).toEqual({ input: { contactIds: [4, 9], country: "", countryCode: "" } });
  expect(dialog.shell.showNotice).toHaveBeenCalledWith("1 contact updated.");
  dialog.done();
});
