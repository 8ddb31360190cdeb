import { act } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { IncomingEmail } from "../../platform/types";
import { stubProgram, type Call } from "../../test/program";
import { InboxPage } from "./InboxPage";
import { zeroCounts } from "./inboxModel";

const account = {
  smtpAccountId: 1,
  accountName: "Sales",
  email: "sales@example.test",
  unreadCount: 1,
  lastError: null,
};

function email(id: number, patch: Partial<IncomingEmail>): IncomingEmail {
  return {
    id,
    smtpAccountId: 1,
    accountName: "Sales",
    accountEmail: "sales@example.test",
    mailbox: "INBOX",
    uid: id,
    messageId: "",
    senderName: "Ada Lovelace",
    senderEmail: "ada@example.test",
    toLine: "sales@example.test",
    ccLine: "",
    subject: `Message ${id}`,
    receivedAt: "2026-01-02T10:00:00+00:00",
    snippet: "",
    textBody: "Plain words",
    htmlBody: "",
    attachments: [],
    isRead: true,
    isStarred: false,
    localFolder: "inbox",
    isImportant: false,
    isPinned: false,
    ...patch,
  };
}

let unmount: (() => void) | null = null;
afterEach(() => unmount?.());

function program(messages: IncomingEmail[], accounts: unknown[], extra: Record<string, unknown> = {}): Call[] {
  return stubProgram((name) => {
    if (name in extra) return { body: extra[name] };
    if (name === "list_imap_accounts") return { body: accounts };
    if (name === "list_incoming_emails") return { body: messages };
    if (name === "list_inbox_folder_counts") return { body: { ...zeroCounts, inbox: messages.length } };
    if (name === "sync_imap_accounts") return { body: { accountsSynced: 1, messagesReceived: 0, failedAccounts: 0 } };
    return { body: null };
  });
}

async function render() {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: emptySharedData(),
    language: "en",
    navigate: vi.fn(),
    showNotice: vi.fn(),
    showError: vi.fn(),
    openExternalLink: vi.fn(),
    reloadSmtpAccounts: vi.fn(async () => undefined),
  } as unknown as ShellServices;
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <InboxPage />
      </ShellContext.Provider>,
    ),
  );
  unmount = () => act(() => root.unmount());
  await act(async () => vi.advanceTimersByTimeAsync(0));
  const button = (text: string) =>
    [...host.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement | undefined;
  const click = (element: Element) =>
    act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  return { host, shell, button, click };
}

const named = (calls: Call[], wanted: string) => calls.filter(([name]) => name === wanted);

it("without a receive account the timer never synchronises, and Refresh sends the user to Accounts", async () => {
  vi.useFakeTimers();
  const calls = program([], []);
  const page = await render();
  expect(page.host.textContent).toContain("Connect your first inbox");
  expect(page.host.textContent).toContain("This folder is empty.");
  await act(async () => vi.advanceTimersByTimeAsync(35_000));
  expect(named(calls, "sync_imap_accounts")).toHaveLength(0);
  await page.click(page.button("Refresh")!);
  expect(page.shell.showNotice).toHaveBeenCalledWith("Add a receive account before synchronizing the inbox.", true);
  expect(page.shell.navigate).toHaveBeenCalledWith("Accounts");
  expect(named(calls, "sync_imap_accounts")).toHaveLength(0);
});

it("synchronises quietly every ten seconds once a receive account exists", async () => {
  vi.useFakeTimers();
  const calls = program([], [account]);
  const page = await render();
  await act(async () => vi.advanceTimersByTimeAsync(9_999));
  expect(named(calls, "sync_imap_accounts")).toHaveLength(0);
  await act(async () => vi.advanceTimersByTimeAsync(1));
  expect(named(calls, "sync_imap_accounts")).toEqual([["sync_imap_accounts", { accountId: null }]]);
  expect(page.shell.showNotice).not.toHaveBeenCalled();
});

it("opening an unread message marks it read and removes a badge of one at once; the first one shown is not marked", async () => {
  vi.useFakeTimers();
  const calls = program([email(1, {}), email(2, { isRead: false, subject: "Unread one" })], [account]);
  const page = await render();
  expect(page.host.querySelector(".reader h2")!.textContent).toBe("Message 1");
  expect(page.host.querySelector(".unread-badge")!.textContent).toBe("1");
  const unread = page.host.querySelector(".message-row.is-unread .message-row-main")!;
  await page.click(unread);
  expect(page.host.querySelector(".unread-badge")).toBeNull();
  expect(page.host.querySelector(".message-row.is-unread")).toBeNull();
  expect(page.host.querySelector(".reader h2")!.textContent).toBe("Unread one");
  expect(named(calls, "update_incoming_email")).toEqual([
    ["update_incoming_email", { input: { emailId: 2, isRead: true } }],
  ]);
});

it("a message in sent shows its recipients, is answered to the first one and cannot be marked spam or blocked", async () => {
  vi.useFakeTimers();
  program(
    [email(5, { localFolder: "sent", toLine: "grace@example.test; linus@example.test", subject: "Plans" })],
    [account],
  );
  const page = await render();
  expect(page.host.querySelector(".message-sender")!.textContent).toBe("grace@example.test; linus@example.test");
  expect(page.host.querySelector(".reader-lines")!.textContent).toContain("Sent from");
  expect(page.button("Move to Spam")).toBeUndefined();
  expect(page.button("Block sender")).toBeUndefined();
  expect(page.button("Delete")).toBeTruthy();
  await page.click(page.button("Reply")!);
  const dialog = page.host.querySelector('[role="dialog"]')!;
  const inputs = [...dialog.querySelectorAll("input")] as HTMLInputElement[];
  expect(inputs.map((input) => input.value).slice(0, 2)).toEqual(["grace@example.test", ""]);
  expect(inputs.find((input) => input.value === "Re: Plans")).toBeTruthy();
});

it("shows HTML in a frame without scripts or the page's origin, with stored inline pictures and its links below", async () => {
  vi.useFakeTimers();
  const html =
    '<p onclick="parent.x=1">Hi</p><script>parent.x=1</script><a href="javascript:parent.x=1">bad</a>' +
    '<a href="https://example.test/offer">offer</a><img src="cid:logo@mail"><img src="cid:gone@mail">';
  const attachments = [
    {
      id: 7,
      filename: "logo.png",
      contentType: "image/png",
      sizeBytes: 3,
      contentId: "<Logo@Mail>",
      isInline: true,
      isAvailable: true,
    },
  ];
  const calls = program([email(3, { htmlBody: html, attachments })], [account], {
    get_incoming_attachment_content: {
      id: 7,
      filename: "logo.png",
      contentType: "image/png",
      sizeBytes: 3,
      base64Data: "AAAA",
    },
  });
  const page = await render();
  await act(async () => vi.advanceTimersByTimeAsync(0));
  expect(named(calls, "get_incoming_attachment_content")).toEqual([
    ["get_incoming_attachment_content", { attachmentId: 7 }],
  ]);
  const frame = page.host.querySelector("iframe.message-frame") as HTMLIFrameElement;
  expect(frame.getAttribute("sandbox")).toBe("");
  expect(frame.title).toBe("HTML message · Message 3");
  const shown = new DOMParser().parseFromString(frame.getAttribute("srcdoc")!, "text/html");
  expect(shown.querySelector("script")).toBeNull();
  expect(shown.querySelector("[onclick]")).toBeNull();
  expect(shown.querySelectorAll("a[href]")).toHaveLength(1);
  const [stored, missing] = [...shown.querySelectorAll("img")];
  expect(stored.getAttribute("src")).toBe("data:image/png;base64,AAAA");
  expect(missing.getAttribute("alt")).toBe("Remote image blocked");
  await page.click(page.host.querySelector(".message-links summary")!);
  await page.click(page.button("https://example.test/offer")!);
  expect(page.shell.openExternalLink).toHaveBeenCalledWith("https://example.test/offer");
});

it("reads the pictures once the message's attachments are known, and names a picture whose read failed", async () => {
  vi.useFakeTimers();
  const picture = (id: number, filename: string) => ({
    id,
    filename,
    contentType: "image/png",
    sizeBytes: 3,
    contentId: `<${filename}@mail>`,
    isInline: true,
    isAvailable: true,
  });
  const html = '<img src="cid:logo.png@mail"><img src="cid:chart.png@mail">';
  // The first listing knows no attachments yet; the one after the quiet synchronisation knows both.
  let listings = 0;
  const calls = stubProgram((name, args) => {
    if (name === "list_imap_accounts") return { body: [account] };
    if (name === "list_inbox_folder_counts") return { body: { ...zeroCounts, inbox: 1 } };
    if (name === "sync_imap_accounts") return { body: { accountsSynced: 1, messagesReceived: 0, failedAccounts: 0 } };
    if (name === "list_incoming_emails") {
      listings += 1;
      const attachments = listings === 1 ? [] : [picture(7, "logo.png"), picture(8, "chart.png")];
      return { body: [email(3, { htmlBody: html, attachments })] };
    }
    if (name === "get_incoming_attachment_content") {
      if (args.attachmentId === 8) return { status: 400, body: "Unable to read the attachment: gone" };
      return { body: { id: 7, filename: "logo.png", contentType: "image/png", sizeBytes: 3, base64Data: "AAAA" } };
    }
    return { body: null };
  });
  const page = await render();
  expect(named(calls, "get_incoming_attachment_content")).toHaveLength(0);
  await act(async () => vi.advanceTimersByTimeAsync(10_000));
  await act(async () => vi.advanceTimersByTimeAsync(0));
  expect(named(calls, "get_incoming_attachment_content").map(([, args]) => args.attachmentId)).toEqual([7, 8]);
  const frame = page.host.querySelector("iframe.message-frame") as HTMLIFrameElement;
  const shown = new DOMParser().parseFromString(frame.getAttribute("srcdoc")!, "text/html");
  expect(shown.querySelector("img")!.getAttribute("src")).toBe("data:image/png;base64,AAAA");
  expect(page.host.querySelector(".reader-missing-images")!.textContent).toBe(
    "Pictures that could not be read: chart.png",
  );
  // Another quiet synchronisation with the same pictures reads nothing again.
  await act(async () => vi.advanceTimersByTimeAsync(10_000));
  expect(named(calls, "get_incoming_attachment_content")).toHaveLength(2);
});
