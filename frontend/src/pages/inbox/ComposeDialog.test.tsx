import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";

import { stubProgram, type Call } from "../../test/program";
import { ComposeDialog } from "./ComposeDialog";
import { mebibyte } from "./composeModel";
import type { ReplyDraft } from "./inboxModel";

const accounts = [
  { id: 1, name: "Paused", fromName: "", fromEmail: "p@example.test", isActive: false, isVerified: true },
  { id: 2, name: "Relay", fromName: "", fromEmail: "relay@example.test", isActive: true, isVerified: true },
  { id: 3, name: "New", fromName: "", fromEmail: "new@example.test", isActive: true, isVerified: false },
];
const ada = {
  id: 9,
  email: "ada@example.test",
  displayName: "Ada L.",
  firstName: "Ada",
  lastName: "Lovelace",
  company: "",
  customFields: { tier: "gold" },
};

let unmount: (() => void) | null = null;
afterEach(() => unmount?.());

async function render(reply: ReplyDraft | null, calls: Call[]) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: { ...emptySharedData(), smtpAccounts: accounts },
    language: "en",
    showNotice: vi.fn(),
    showError: vi.fn(),
    reloadSmtpAccounts: vi.fn(async () => undefined),
  } as unknown as ShellServices;
  const onClose = vi.fn();
  const onSent = vi.fn(async () => undefined);
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <ComposeDialog reply={reply} onClose={onClose} onSent={onSent} />
      </ShellContext.Provider>,
    ),
  );
  unmount = () => act(() => root.unmount());
  const input = (label: string) =>
    [...host.querySelectorAll("label")].find((l) => l.textContent === label)!.control as HTMLInputElement;
  const type = (element: HTMLInputElement, value: string) =>
    act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(element, value);
      element.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const button = (text: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
  const lookups = () => calls.filter(([name]) => name === "list_contacts");
  return { host, shell, onClose, onSent, input, type, button, lookups };
}

it("asks Contacts once, 180 ms after the last keystroke, and fills the name only while none was typed", async () => {
  vi.useFakeTimers();
  const calls = stubProgram((name) => ({ body: name === "list_contacts" ? [ada] : null }));
  const dialog = await render(null, calls);
  const to = dialog.input("To");
  for (const prefix of ["a", "ad", "ada@", "ada@exa", " ADA@example.test "]) await dialog.type(to, prefix);
  await act(async () => vi.advanceTimersByTime(179));
  expect(dialog.lookups()).toHaveLength(0);
  await act(async () => vi.advanceTimersByTime(1));
  await act(async () => vi.runAllTimersAsync());
  expect(dialog.lookups()).toEqual([
    ["list_contacts", { query: { listId: null, search: "ada@example.test", archived: false, limit: 20 } }],
  ]);
  expect(dialog.input("Recipient name").value).toBe("Ada L.");
  expect(dialog.host.textContent).toContain("Saved contact found · Ada L.");
  expect(dialog.button("{{tier}}")).toBeTruthy();

  // Editing the address drops the found contact and the name it brought.
  await dialog.type(to, "ada@example.tes");
  expect(dialog.input("Recipient name").value).toBe("");
  expect(dialog.host.textContent).not.toContain("Saved contact found");

  // A typed name stays, whatever contact is found later.
  await dialog.type(dialog.input("Recipient name"), "Countess");
  await dialog.type(to, "ada@example.test");
  await act(async () => vi.runAllTimersAsync());
  expect(dialog.lookups()).toHaveLength(2);
  expect(dialog.input("Recipient name").value).toBe("Countess");
});

it("says so when no saved contact has the address, and asks nothing for text without an at sign", async () => {
  vi.useFakeTimers();
  const calls = stubProgram(() => ({ body: [{ ...ada, email: "ada@example.test.uk" }] }));
  const dialog = await render(null, calls);
  await dialog.type(dialog.input("To"), "grace");
  await act(async () => vi.runAllTimersAsync());
  expect(dialog.lookups()).toHaveLength(0);
  await dialog.type(dialog.input("To"), "ada@example.test");
  await act(async () => vi.runAllTimersAsync());
  expect(dialog.host.textContent).toContain("Contact not found");
  expect(dialog.input("Recipient name").value).toBe("");
});

it("refuses files over the limits before anything is read or sent, and sends from an active, verified account", async () => {
  const calls = stubProgram((name) => ({ body: name === "send_individual_email" ? "250 OK" : [] }));
  const dialog = await render({ toEmail: "ada@example.test", recipientName: "Ada", subject: "Re: Engines" }, calls);
  const select = dialog.host.querySelector("select") as HTMLSelectElement;
  expect([...select.options].map((o) => o.textContent)).toEqual(["Relay · relay@example.test"]);
  expect(dialog.host.querySelector("h2")!.textContent).toBe("Reply to message");
  expect(dialog.input("Recipient name").value).toBe("Ada");
  expect(dialog.input("Subject").value).toBe("Re: Engines");

  const picker = dialog.host.querySelector('input[type="file"]') as HTMLInputElement;
  const sized = (name: string, megabytes: number) => {
    const file = new File(["x"], name);
    Object.defineProperty(file, "size", { value: megabytes * mebibyte });
    return file;
  };
  const choose = (files: File[]) =>
    act(async () => {
      Object.defineProperty(picker, "files", { value: files, configurable: true });
      picker.dispatchEvent(new Event("change", { bubbles: true }));
    });
  await choose([sized("big.zip", 21)]);
  await choose([sized("a.pdf", 13), sized("b.pdf", 13)]);
  expect(dialog.shell.showNotice).toHaveBeenNthCalledWith(
    1,
    "big.zip exceeds the 20 MB per-file attachment limit.",
    true,
  );
  expect(dialog.shell.showNotice).toHaveBeenNthCalledWith(2, "Email attachments exceed the 25 MB total limit.", true);
  expect(dialog.host.querySelector(".attachment-list")).toBeNull();

  // The body is still blank, so nothing can be sent yet.
  expect(dialog.button("Send message").disabled).toBe(true);
  const canvas = dialog.host.querySelector(".editor-canvas") as HTMLElement;
  await act(async () => {
    canvas.innerHTML = "<p>Thank you</p>";
    canvas.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => dialog.button("Send message").click());
  await act(async () => undefined);
  const sent = calls.find(([name]) => name === "send_individual_email")![1].input as Record<string, unknown>;
  expect(sent).toMatchObject({
    smtpAccountId: 2,
    toEmail: "ada@example.test",
    subject: "Re: Engines",
    htmlBody: "<p>Thank you</p>",
    textBody: "Thank you",
    attachments: [],
  });
  expect(dialog.shell.reloadSmtpAccounts).toHaveBeenCalled();
  expect(dialog.onSent).toHaveBeenCalled();
  expect(dialog.shell.showNotice).toHaveBeenLastCalledWith("Email sent successfully.");
  expect(dialog.onClose).toHaveBeenCalled();
});

it("keeps the dialog open with the error when the send fails", async () => {
  stubProgram((name) =>
    name === "send_individual_email"
      ? { status: 400, body: "Select an active, verified sending account." }
      : { body: [] },
  );
  const dialog = await render({ toEmail: "ada@example.test", recipientName: "", subject: "Re: x" }, []);
  const canvas = dialog.host.querySelector(".editor-canvas") as HTMLElement;
  await act(async () => {
    canvas.innerHTML = "Hello";
    canvas.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await act(async () => dialog.button("Send message").click());
  await act(async () => undefined);
  expect(dialog.shell.showError).toHaveBeenCalled();
  expect(dialog.onClose).not.toHaveBeenCalled();
  expect(dialog.button("Send message").disabled).toBe(false);
});
