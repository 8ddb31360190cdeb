// The Accounts and Verification tools pages against the real program and a real SMTP peer on loopback: add an
// account, read the code the peer received, verify it, export the accounts file and import it again.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  axeViolations,
  eventually,
  launchBrowser,
  openWorkspace,
  showPage,
  startProgram,
  startSmtpPeer,
} from "./harness.mjs";

let program;
let chromium;
let page;
let smtp;
const spool = mkdtempSync(path.join(tmpdir(), "quillstone-smtp-"));

before(async () => {
  smtp = await startSmtpPeer(spool);
  program = await startProgram({ keyring: true });
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  smtp?.stop();
  rmSync(spool, { recursive: true, force: true });
});

const dialog = () => page.getByRole("dialog");
const field = (label) => dialog().getByLabel(label, { exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const rows = () => page.locator(".account-row");

// Every axe-core violation of the page as shown now, of any impact, one line each.
const violations = async () => (await axeViolations(page)).map((v) => `${v.rule} ${v.target}`);

function mailedCode() {
  const files = readdirSync(spool).filter((name) => name.endsWith(".eml"));
  if (files.length === 0) return null;
  const match = readFileSync(path.join(spool, files.at(-1)), "utf8").match(/code is (\d{6})\./);
  return match?.[1] ?? null;
}

test("an SMTP account is added, verified by the mailed code, exported and imported again", async () => {
  await showPage(page, "Accounts");
  assert.equal(await page.getByText("No sending accounts").count(), 1);
  await page.getByRole("button", { name: "Add SMTP account" }).click();
  await field("Account name").fill("Loopback");
  await field("Provider").selectOption("custom");
  await field("SMTP host").fill("127.0.0.1");
  await field("Port").fill(String(smtp.port));
  await field("Security").selectOption("none");
  await field("Username").fill("user");
  await field("Password / Google App Password").fill("pass");
  await field("From email").fill("Sender@Example.org");
  await field("Send verification code to").fill("owner@example.com");
  await dialog().getByRole("button", { name: "Test SMTP and send code" }).click();
  // The send looks the recipient's domain up in DNS first, which may take the resolver's time-outs.
  const banner = dialog().locator(".verification-banner--success, .verification-banner--error");
  await banner.waitFor({ timeout: 30000 });
  assert.match(await banner.innerText(), /SMTP accepted the verification email for owner@example\.com/);
  await dialog().getByText("Enter the verification code").waitFor();

  const code = await eventually(mailedCode);
  await field("Verification code").fill(`a${code}b`);
  await dialog().getByRole("button", { name: "Verify and add account" }).click();
  await notice("SMTP account verified and ready.");
  await eventually(async () => (await rows().count()) === 1 && /verified/.test(await rows().first().innerText()));
  assert.match(await rows().first().innerText(), /sender@example\.org · 127\.0\.0\.1:\d+/);

  // Export through the page's own save dialog (no native window here).
  const exported = path.join(program.home, "accounts.csv");
  await page.getByRole("button", { name: "Export CSV" }).click();
  await page.getByRole("dialog", { name: "Save file" }).getByRole("textbox").fill(exported);
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await notice(`SMTP accounts exported without passwords to ${exported}`);
  const written = readFileSync(exported, "utf8");
  assert.equal(
    written.split("\n")[1],
    `Loopback,custom,127.0.0.1,${smtp.port},none,user,,sender@example.org,,,owner@example.com,500,true`,
  );

  await page.locator('input[type="file"]').setInputFiles(exported);
  await notice("Imported 1 SMTP account(s). Verify each before use.");
  await eventually(async () => (await rows().count()) === 2);
  const states = await page.locator(".account-row .status-pill").allInnerTexts();
  assert.deepEqual(states.map((s) => s.trim()).sort(), ["pending", "verified"]);

  // The filled page, its selection bar and its dialogs meet the same accessibility bar as the empty page.
  await page.getByLabel("Select all sending accounts").check();
  assert.deepEqual(await violations(), []);
  await page.getByRole("button", { name: "Bulk edit" }).click();
  assert.deepEqual(await violations(), []);
  await dialog().getByRole("button", { name: "Cancel" }).click();
  await rows().first().getByRole("button", { name: "Edit SMTP account" }).click();
  assert.deepEqual(await violations(), []);
  await dialog().getByRole("button", { name: "Close" }).click();
});

test("the address checker answers the program's verdict", async () => {
  await showPage(page, "Verification tools");
  await page.getByLabel("Email address", { exact: true }).fill(" Not An Address ");
  await page.getByRole("button", { name: "Verify email" }).click();
  const result = page.locator(".check-result");
  await result.waitFor();
  assert.equal((await result.innerText()).replace(/\s+/g, " ").trim(), "INVALID The email address syntax is invalid.");
  assert.equal(await result.locator("svg.icon").count(), 1);
  assert.match(await result.getAttribute("class"), /check-result--invalid/);
});
