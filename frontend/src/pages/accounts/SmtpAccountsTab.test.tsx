import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import type { SmtpAccount } from "../../platform/types";
import { stubProgram } from "../../test/program";
import { SmtpAccountsTab } from "./SmtpAccountsTab";

const account = (id: number, patch: Partial<SmtpAccount> = {}): SmtpAccount => ({
  id,
  name: `Account ${id}`,
  provider: "custom",
  host: "smtp.example.com",
  port: 587,
  security: "starttls",
  username: "u",
  fromEmail: `a${id}@example.com`,
  replyToEmail: "",
  fromName: "",
  defaultLimit: 100,
  sentToday: 0,
  campaignSentToday: 0,
  testSentToday: 0,
  vantrellSentToday: 0,
  isActive: true,
  isVerified: false,
  verificationRecipient: "o@example.com",
  lastTestedAt: null,
  createdAt: "2026-01-01 00:00:00",
  ...patch,
});

function render(accounts: SmtpAccount[]) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: { ...emptySharedData(), smtpAccounts: accounts },
    language: "en",
    reloadSharedData: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
    openExternalLink: vi.fn(),
  } as unknown as ShellServices;
  const draw = (list: SmtpAccount[]) =>
    act(() =>
      root.render(
        <ShellContext.Provider value={{ ...shell, data: { ...shell.data, smtpAccounts: list } }}>
          <SmtpAccountsTab />
        </ShellContext.Provider>,
      ),
    );
  draw(accounts);
  const button = (text: string) =>
    [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
  const click = async (element: Element) => {
    await act(async () => element.dispatchEvent(new MouseEvent("click", { bubbles: true })));
  };
  const type = (label: string, value: string) =>
    act(() => {
      const input = [...document.querySelectorAll("label")].find((l) => l.textContent === label)!
        .control as HTMLInputElement;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  return { host, shell, draw, button, click, type, done: () => act(() => root.unmount()) };
}

describe("the SMTP accounts tab", () => {
  it("saves a sender-identity edit directly and a password edit through a code", async () => {
    const calls = stubProgram((name) => ({
      body:
        name === "begin_smtp_verification"
          ? { accountId: 4, expiresAt: "x", recipient: "o@example.com", smtpResponse: "250 OK" }
          : account(4),
    }));
    const page = render([account(4, { isVerified: true })]);
    await page.click(page.host.querySelector('[title="Edit SMTP account"]')!);
    page.type("From name", "Team");
    expect(document.body.textContent).toContain("Re-verification is not required.");
    await page.click(page.button("Save account changes"));
    expect(calls).toEqual([
      [
        "update_smtp_account_metadata",
        {
          input: { accountId: 4, name: "Account 4", fromEmail: "a4@example.com", replyToEmail: "", fromName: "Team" },
        },
      ],
    ]);
    expect(page.shell.showNotice).toHaveBeenCalledWith("SMTP account updated.");

    await page.click(page.host.querySelector('[title="Edit SMTP account"]')!);
    page.type("Password / Google App Password", "new secret");
    await page.click(page.button("Test SMTP and send code"));
    expect(calls[1][0]).toBe("begin_smtp_verification");
    expect((calls[1][1].input as Record<string, unknown>).password).toBe("new secret");
    expect(document.body.textContent).toContain("A six-digit code was sent through this SMTP server to o@example.com.");
    const code = document.querySelector<HTMLInputElement>(".code-input")!;
    expect(page.button("Verify and add account").disabled).toBe(true);
    page.type("Verification code", "12a 3456 7");
    expect(code.value).toBe("123456");
    await page.click(page.button("Verify and add account"));
    expect(calls[2]).toEqual(["confirm_smtp_verification", { input: { accountId: 4, code: "123456" } }]);
    expect(page.shell.showNotice).toHaveBeenLastCalledWith("SMTP account verified and ready.");
    page.done();
  });

  it("shows the refused rows of an import and forgets deleted accounts from the selection", async () => {
    const calls = stubProgram((name) => ({
      body:
        name === "import_smtp_accounts"
          ? {
              imported: 1,
              updated: 0,
              duplicates: 0,
              invalid: 1,
              skipped: 0,
              risky: 0,
              messages: [
                "Imported accounts remain unavailable for campaigns until verification is completed.",
                "Row 3: Enter a valid SMTP port.",
              ],
            }
          : null,
    }));
    const page = render([account(2), account(1)]);
    const input = page.host.querySelector<HTMLInputElement>('input[type="file"]')!;
    const file = new File(["name,host\n"], "accounts.csv");
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    await act(async () => input.dispatchEvent(new Event("change", { bubbles: true })));
    await act(async () => undefined);
    expect(calls[0]).toEqual(["import_smtp_accounts", { input: { filename: "accounts.csv", content: "name,host\n" } }]);
    expect(page.shell.showNotice).toHaveBeenCalledWith(
      "Imported 1 SMTP account(s). Verify each before use. 1 row(s) were refused: Row 3: Enter a valid SMTP port.",
      true,
    );

    const boxes = () => [...page.host.querySelectorAll<HTMLInputElement>('.account-row input[type="checkbox"]')];
    await page.click(boxes()[0]);
    await page.click(boxes()[1]);
    expect(page.host.querySelector(".selection-bar span")!.textContent).toBe("2 SMTP account(s) selected");
    await page.click(page.button("Bulk delete"));
    expect(document.querySelector(".modal h2")!.textContent).toBe("Delete SMTP accounts?");
    await page.click(page.button("Confirm delete"));
    expect(calls[1]).toEqual(["delete_smtp_accounts", { accountIds: [2, 1] }]);
    page.draw([account(3)]);
    expect(page.host.querySelector(".selection-bar")).toBeNull();
    await page.click(page.host.querySelector('[title="Delete SMTP account"]')!);
    expect(document.querySelector(".modal h2")!.textContent).toBe("Delete SMTP account?");
    page.done();
  });
});
