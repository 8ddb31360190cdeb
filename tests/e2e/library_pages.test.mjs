// The content library against the real program: a spintax preset and an email signature are made on their pages
// (a refused one keeps what was typed) and then used in a campaign that is saved with both. The filled Spintax page
// and signatures tab pass axe-core in both layouts and themes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  callCommand,
  chooseAppearance,
  launchBrowser,
  openWorkspace,
  axeViolations,
  showPage,
  startSeededProgram,
} from "./harness.mjs";

let program;
let chromium;
let page;

// What a campaign needs to be saved: a verified account and a list with a contact.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'opt_in', 'valid', 'signup form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1);
`;

before(async () => {
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const button = (name) => page.getByRole("button", { name, exact: true });
const field = (label) => page.getByLabel(label, { exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const dialog = () => page.getByRole("dialog");

const ipc = (name, args) => callCommand(page, program.token, name, args);

test("a spintax preset is saved, a malformed one is refused with its input kept, and one is deleted", async () => {
  await showPage(page, "Spintax");
  await page.getByText("No spintax presets").waitFor();
  assert.equal(await field("Spintax content").inputValue(), "{Hello|Hi|Greetings}");
  assert.equal(await button("Save preset").isDisabled(), true);
  await field("Preset name").fill("Greeting");
  await field("Spintax content").fill("{Hello|Hi|Hey}");
  assert.deepEqual(await page.locator(".spintax-options .chip").allInnerTexts(), ["Hello", "Hi", "Hey"]);
  await button("Save preset").click();
  await page.locator(".spintax-entry", { hasText: "Greeting" }).waitFor();
  assert.equal(await field("Preset name").inputValue(), "");
  await page.getByText("1 presets").waitFor();

  await field("Preset name").fill("Bare");
  await field("Spintax content").fill("Hello|Hi");
  await button("Save preset").click();
  await page
    .locator(".notice--error", { hasText: "Operation failed: Use spintax format such as {Hello|Hi|Greetings}." })
    .waitFor();
  assert.equal(await field("Preset name").inputValue(), "Bare");
  assert.equal(await field("Spintax content").inputValue(), "Hello|Hi");

  await field("Spintax content").fill("{Bye|Later}");
  await button("Save preset").click();
  const bare = page.locator(".spintax-entry", { hasText: "Bare" });
  await bare.waitFor();
  // Editing, then the header's "New preset", returns the form to a new preset.
  await bare.getByRole("button", { name: "Edit spintax preset" }).click();
  await page.getByRole("heading", { name: "Edit spintax preset" }).waitFor();
  await button("New preset").click();
  await page.getByRole("heading", { name: "New spintax preset" }).waitFor();
  assert.equal(await field("Preset name").inputValue(), "");

  await bare.getByRole("button", { name: "Delete spintax preset" }).click();
  await dialog().getByText("Delete spintax preset “Bare”?").waitFor();
  await dialog().getByRole("button", { name: "OK" }).click();
  await bare.waitFor({ state: "detached" });
  assert.deepEqual(
    (await ipc("list_spintax_presets")).map((p) => [p.name, p.content]),
    [["Greeting", "{Hello|Hi|Hey}"]],
  );
});

test("a default signature is added; a refused save keeps the form", async () => {
  await showPage(page, "Settings");
  await page.locator(".settings-navigation").getByRole("tab", { name: "Email signatures", exact: true }).click();
  await page.getByText("No email signatures yet.").waitFor();
  await field("Signature name").fill("Sales");
  await page.locator(".signature-form .editor-canvas").click();
  await page.keyboard.type("The sales team");
  await field("Plain-text signature").fill("Kind regards, the sales team");
  await page.locator(".settings-switch", { hasText: "Default signature" }).getByRole("switch").check();
  await button("Add signature").click();
  await notice("Email signature saved.");
  const entry = page.locator(".signature-entry", { hasText: "Sales" });
  assert.match(await entry.innerText(), /Sales\s+Default · Kind regards, the sales team/);
  assert.equal(await field("Signature name").inputValue(), "");

  // A second signature by the same name in other letter case is refused; nothing typed is lost.
  await field("Signature name").fill("sales");
  await field("Plain-text signature").fill("Another text");
  await button("Add signature").click();
  await page.locator(".notice--error", { hasText: "Operation failed: Unable to create the signature: " }).waitFor();
  assert.equal(await field("Signature name").inputValue(), "sales");
  assert.equal(await field("Plain-text signature").inputValue(), "Another text");
  assert.equal(await page.locator(".signature-entry").count(), 1);
  await field("Signature name").fill("");
  await field("Plain-text signature").fill("");
});

test("a new campaign preselects the default signature, inserts the preset and keeps both when saved", async () => {
  await showPage(page, "Campaigns");
  await button("New campaign").click();
  await dialog().getByRole("heading", { name: "Build a campaign" }).waitFor();
  const signature = dialog().getByLabel("Email signature");
  const [stored] = await ipc("list_signatures");
  assert.equal(await signature.inputValue(), String(stored.id));
  assert.equal(await signature.locator("option:checked").innerText(), "Sales · Default");

  await dialog().getByLabel("Campaign name", { exact: true }).fill("Greetings test");
  await dialog().getByLabel("Subject", { exact: true }).fill("Hello there");
  await dialog().locator(".list-choice", { hasText: "Newsletter" }).locator("input").check();
  await dialog().locator(".editor-canvas").click();
  await dialog().getByRole("button", { name: "Greeting", exact: true }).click();
  assert.match(await dialog().locator(".editor-canvas").innerText(), /\{Hello\|Hi\|Hey\}/);
  await button("Save campaign draft").click();
  await notice("Campaign draft saved. Send a test before final approval.");

  const campaign = (await ipc("list_campaigns")).find((c) => c.name === "Greetings test");
  assert.match(campaign.htmlBody, /\{Hello\|Hi\|Hey\}/);
  assert.equal(campaign.signatureName, "Sales");
  assert.match(campaign.signatureText, /Kind regards, the sales team$/);
  assert.match(campaign.signatureHtml, /The sales team/);
  // The saved draft opens its review; closing it gives the page back (beneath a dialog it is inert).
  await page
    .getByRole("dialog", { name: "Preview & final campaign review" })
    .getByRole("button", { name: "Close" })
    .click();
  await page.getByRole("dialog").waitFor({ state: "detached" });
});

test("the filled Spintax page and signatures tab have no axe-core violation", async () => {
  const found = [];
  const check = async (where) => {
    for (const v of await axeViolations(page)) found.push(`${where}: ${v.rule} ${v.target}`);
  };
  for (const [layout, theme] of [
    ["Office", "Dark mode"],
    ["Office", "Light mode"],
    ["Classic", "Light mode"],
    ["Classic", "Dark mode"],
  ]) {
    await chooseAppearance(page, layout, theme);
    await page.locator(".settings-navigation").getByRole("tab", { name: "Email signatures", exact: true }).click();
    await page.locator(".signature-entry").waitFor();
    await check(`signatures ${layout}/${theme}`);
    await showPage(page, "Spintax");
    await page.locator(".spintax-entry").waitFor();
    await check(`spintax ${layout}/${theme}`);
  }
  assert.deepEqual(found, []);
});
