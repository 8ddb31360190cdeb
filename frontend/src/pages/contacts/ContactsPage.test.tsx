import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { Contact, EmailList } from "../../platform/types";
import { stubProgram } from "../../test/program";
import { contactForm } from "./contactsModel";
import { ContactsPage } from "./ContactsPage";

const contact = (id: number, patch: Partial<Contact> = {}) =>
  ({
    ...contactForm(null, 1),
    id,
    firstName: `First${id}`,
    email: `c${id}@example.com`,
    verificationStatus: "",
    verificationDetail: "",
    consentAt: "",
    createdAt: "2026-01-01 00:00:00",
    ...patch,
  }) as Contact;

function render(contacts: Contact[], lists: EmailList[]) {
  localStorage.clear();
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: { ...emptySharedData(), emailLists: lists },
    language: "en",
    selectedListId: null,
    setSelectedListId: vi.fn(),
    contactCount: contacts.length,
    counters: { newList: 0 },
    reloadSharedData: vi.fn(async () => undefined),
    reloadContacts: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
  } as unknown as ShellServices;
  const draw = (list: Contact[], patch: Partial<ShellServices> = {}) =>
    act(() =>
      root.render(
        <ShellContext.Provider value={{ ...shell, ...patch, contacts: list }}>
          <ContactsPage />
        </ShellContext.Provider>,
      ),
    );
  draw(contacts);
  const button = (text: string) =>
    [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  return { host, shell, draw, button, click, done: () => act(() => root.unmount()) };
}

it("pages 25 contacts, archives the selection after clearing it and drops deleted ids from it", async () => {
  const calls = stubProgram((name) => ({ body: name === "set_contacts_archived" ? 2 : [] }));
  const contacts = Array.from({ length: 25 }, (_, i) => contact(i + 1));
  const page = render(contacts, [
    { id: 1, name: "News", purpose: "", activeCount: 25, contactCount: 25, createdAt: "" },
  ]);
  const bar = () => page.host.querySelector(".paging-bar")!.textContent;
  expect(bar()).toContain("1–20 of 25");
  expect(bar()).toContain("Page 1 of 2");
  await page.click(page.host.querySelector('[aria-label="Next page"]')!);
  expect(bar()).toContain("21–25 of 25");
  expect(page.host.querySelectorAll(".contact-row")).toHaveLength(5);

  await page.click(page.host.querySelector('[aria-label="Select all visible contacts"]')!);
  expect(page.host.querySelector(".selection-bar span")!.textContent).toBe("5 selected");
  // Contacts that a reload no longer lists leave the selection, and the page is cut to the new page count.
  page.draw(contacts.slice(0, 22));
  expect(page.host.querySelector(".selection-bar span")!.textContent).toBe("2 selected");
  expect(bar()).toContain("21–22 of 22");
  await page.click(page.button("Archive"));
  expect(calls.find((c) => c[0] === "set_contacts_archived")).toEqual([
    "set_contacts_archived",
    { input: { contactIds: [21, 22], archived: true } },
  ]);
  expect(page.host.querySelector(".selection-bar")).toBeNull();
  expect(page.shell.showNotice).toHaveBeenCalledWith("2 contacts archived.");
  page.done();
});

it("refuses to add a contact without a list and opens the new-list dialog from the header", async () => {
  stubProgram(() => ({ body: [] }));
  const page = render([contact(1, { email: "", displayName: "<i>Dee</i>" })], []);
  await page.click(page.button("Add contact"));
  expect(page.shell.showError).toHaveBeenCalledWith("Create a contact list before adding or importing contacts.");
  expect(document.querySelector(".modal")).toBeNull();
  const cells = page.host.querySelector(".contact-row")!.textContent;
  expect(cells).toContain("Missing email");
  expect(cells).toContain("<i>Dee</i>");
  expect(page.host.querySelector(".contact-row i")).toBeNull();
  expect(cells).toContain("Incomplete");

  page.draw([contact(1)], { counters: { newList: 1 } } as Partial<ShellServices>);
  expect(document.querySelector(".modal h2")!.textContent).toBe("Create an email list");
  page.done();
});
