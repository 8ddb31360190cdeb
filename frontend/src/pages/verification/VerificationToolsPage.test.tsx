import { act } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { emptySharedData } from "../../platform/defaults";
import { ShellContext, type ShellServices } from "../../platform/ShellContext";
import { stubProgram } from "../../test/program";
import { VerificationToolsPage } from "./VerificationToolsPage";

function render() {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const shell = {
    data: emptySharedData(),
    reloadSharedData: vi.fn(async () => undefined),
    showNotice: vi.fn(),
    showError: vi.fn(),
  } as unknown as ShellServices;
  act(() =>
    root.render(
      <ShellContext.Provider value={shell}>
        <VerificationToolsPage />
      </ShellContext.Provider>,
    ),
  );
  const button = (text: string) =>
    [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;
  const click = (element: Element) =>
    act(async () => {
      element.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
  const type = (input: HTMLInputElement, value: string) =>
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
  const field = (label: string) =>
    [...document.querySelectorAll("label")].find((l) => l.textContent === label)!.control as HTMLInputElement;
  return { host, shell, button, click, type, field, done: () => act(() => root.unmount()) };
}

describe("the verification tools", () => {
  it("sends what was typed and shows the program's verdict", async () => {
    const calls = stubProgram((name, args) => ({
      body:
        name === "verify_email"
          ? {
              email: args.email,
              status: "invalid",
              detail: "The email address syntax is invalid.",
              syntaxValid: false,
              domainHasMx: null,
            }
          : { id: 1, status: "pending" },
    }));
    const page = render();
    await page.click(page.button("Verify email"));
    expect(calls[0]).toEqual(["verify_email", { email: "" }]);
    const result = page.host.querySelector(".check-result")!;
    expect(result.className).toContain("check-result--invalid");
    expect(result.textContent).toContain("INVALID The email address syntax is invalid.");

    // The domain field is cleared before the program answers.
    const domain = page.host.querySelector<HTMLInputElement>('[aria-label="Sending domain"]')!;
    page.type(domain, " Example.com ");
    await page.click(page.button("Add domain"));
    expect(domain.value).toBe("");
    expect(calls[1]).toEqual(["add_sender_domain", { domain: " Example.com " }]);
    expect(page.shell.showNotice).toHaveBeenCalledWith("Domain added. Publish its TXT record, then check DNS.");
    page.done();
  });

  it("keeps the tester's values after a failed test and sends an emptied port as 0", async () => {
    const calls = stubProgram(() => ({ status: 400, body: "Enter complete and valid SMTP credentials." }));
    const page = render();
    await page.click(page.button("Test Now"));
    page.type(page.field("SMTP host"), "smtp.example.com");
    page.type(page.field("Port"), "");
    page.type(page.field("Password"), " secret ");
    await page.click(page.button("Send SMTP test"));
    expect(calls[0]).toEqual([
      "test_smtp_credentials",
      {
        input: {
          host: "smtp.example.com",
          port: 0,
          security: "starttls",
          username: "",
          password: " secret ",
          fromEmail: "",
          recipient: "",
        },
      },
    ]);
    expect(page.shell.showError).toHaveBeenCalled();
    await page.click(document.querySelector('[aria-label="Close"]')!);
    expect(document.querySelector(".modal")).toBeNull();
    await page.click(page.button("Test Now"));
    expect(page.field("Password").value).toBe(" secret ");
    expect(page.button("Send SMTP test").disabled).toBe(false);
    page.done();
  });
});
