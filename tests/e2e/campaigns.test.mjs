// The Campaigns page and its editor against the real program: a campaign is built from the header of another
// page, saved with an attachment (one the program refuses is removed first), edited with one more file, and
// an uploaded HTML file arrives cleaned and is saved as a template. Text with line breaks is stored as the
// plain-text editor shows it, however it arrives. The filled page and editor pass axe-core in both colour themes.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { callCommand, launchBrowser, openWorkspace, axeViolations, showPage, startSeededProgram } from "./harness.mjs";

let program;
let chromium;
let page;

// One verified and one unverified account, two lists with a contact each, and a default signature.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                           is_verified, default_limit)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1, 40),
       (2, 'Relay two', '127.0.0.1', 2525, 'starttls', 'two', 'two@example.test', 'two@example.test', 0, 30);
INSERT INTO email_lists (id, name) VALUES (1, 'Alpha'), (2, 'Beta');
INSERT INTO contacts (id, email, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'opt_in', 'valid', 'signup form', 'subscribed'),
       (2, 'grace@example.test', 'opt_in', 'valid', 'signup form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (2, 2);
INSERT INTO email_signatures (id, name, html_content, text_content, is_default)
VALUES (1, 'Team', '<p>The team</p>', 'The team', 1);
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

const dialog = () => page.getByRole("dialog");
const button = (name) => page.getByRole("button", { name, exact: true });
const tab = (name) => dialog().getByRole("tab", { name, exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const problem = () => dialog().locator(".warning-box small");
const row = (text) => page.locator(".campaign-row").filter({ hasText: text });
const attachmentInput = () => dialog().locator(".attachments-field input[type=file]");

// Serious and critical axe-core violations of the page as shown now.
async function violations() {
  return (await axeViolations(page)).map((v) => `${v.rule} ${v.target}`);
}

const ipc = (name, args) => callCommand(page, program.token, name, args);

// A saved draft goes straight on to its review; closing that leaves the draft in the list, and no other dialog.
async function closeReview() {
  const review = page.getByRole("dialog", { name: "Preview & final campaign review" });
  await review.getByRole("button", { name: "Close" }).click();
  await review.waitFor({ state: "detached" });
  assert.equal(await dialog().count(), 0);
}

test("a campaign is built from another page's header, saved with an attachment and edited", async () => {
  await showPage(page, "Dashboard");
  await button("New campaign").click();
  await page.locator(".workspace-heading h1", { hasText: "Campaigns" }).waitFor();
  await dialog().getByRole("heading", { name: "Build a campaign" }).waitFor();

  // The first list of the shared list starts selected, the default signature is chosen and only the verified account sends.
  const lists = dialog().locator(".list-choice");
  assert.equal(await dialog().getByLabel("Email signature").inputValue(), "1");
  const rotation = dialog().locator(".rotation-row input[type=checkbox]");
  assert.deepEqual(await rotation.evaluateAll((boxes) => boxes.map((b) => [b.checked, b.disabled])), [
    [true, false],
    [false, true],
  ]);

  await button("Save campaign draft").click();
  assert.equal(await problem().innerText(), "Campaign name is required.");
  await dialog().getByLabel("Campaign name", { exact: true }).fill("<b>July</b> update");
  // Lists are kept in the order picked; the program stores them in ascending order.
  assert.deepEqual(await lists.allInnerTexts(), ["Beta\n1", "Alpha\n1"]);
  assert.deepEqual(await lists.evaluateAll((all) => all.map((l) => l.querySelector(".list-check svg") !== null)), [
    true,
    false,
  ]);
  await lists.filter({ hasText: "Alpha" }).locator("input").check();
  await dialog().locator(".editor-canvas").click();
  await dialog().getByRole("button", { name: "{{company}}", exact: true }).click();
  assert.match(await dialog().locator(".editor-canvas").innerText(), /\{\{company\}\}/);

  // The page takes any file, however large: the program's limits decide when the draft is saved. (A 20 MB
  // draft is not saved here: its body would cross the browser's debugging channel, which takes tens of seconds
  // on a busy machine.) Handed over by path for the same reason.
  const big = path.join(program.home, "big.bin");
  writeFileSync(big, Buffer.alloc(20 * 1024 * 1024 + 1));
  await attachmentInput().setInputFiles(big);
  await dialog().locator(".attachment-list li", { hasText: "big.bin" }).getByText("20480.0 KB").waitFor();
  await dialog().getByRole("button", { name: "Remove attachment" }).click();
  // A refusal of the program shows in the dialog, and nothing is stored.
  await attachmentInput().setInputFiles([{ name: " ", mimeType: "text/plain", buffer: Buffer.from("x") }]);
  await dialog().locator(".attachment-list li").waitFor();
  await button("Save campaign draft").click();
  await problem().filter({ hasText: "Every attachment must have a valid filename." }).waitFor();
  assert.deepEqual(await ipc("list_campaigns"), []);
  await dialog().getByRole("button", { name: "Remove attachment" }).click();
  await attachmentInput().setInputFiles([
    { name: "terms.pdf", mimeType: "application/pdf", buffer: Buffer.alloc(2048, 1) },
  ]);
  await dialog().locator(".attachment-list li", { hasText: "terms.pdf" }).getByText("2.0 KB").waitFor();
  const request = page.waitForRequest((r) => r.url().endsWith("/ipc/save_campaign"));
  await button("Save campaign draft").click();
  const sent = JSON.parse((await request).postData()).input;
  assert.deepEqual([sent.listId, sent.listIds], [2, [2, 1]]);
  await notice("Campaign draft saved. Send a test before final approval.");
  await closeReview();

  const saved = row("<b>July</b> update");
  await saved.waitFor();
  assert.equal(await saved.locator("b").count(), 0);
  assert.match(await saved.innerText(), /Alpha, Beta[\s\S]*0 \/ 0[\s\S]*Draft[\s\S]*1 account\(s\)/);

  await saved.getByRole("button", { name: "Edit campaign" }).click();
  await dialog().getByRole("heading", { name: "Edit campaign" }).waitFor();
  await dialog().locator(".attachment-list li", { hasText: "terms.pdf" }).getByText("2.0 KB · saved").waitFor();
  await dialog().getByLabel("Subject", { exact: true }).fill("Second subject");
  await tab("Plain-text message").click();
  await attachmentInput().setInputFiles([{ name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hi") }]);
  await button("Save campaign draft").click();
  await notice("Campaign draft saved. Send a test before final approval.");
  await closeReview();

  const [campaign] = await ipc("list_campaigns");
  assert.equal(campaign.name, "<b>July</b> update");
  assert.equal(campaign.subject, "Second subject");
  assert.equal(campaign.messageFormat, "plain");
  assert.deepEqual(campaign.listIds, [1, 2]);
  assert.equal(campaign.signatureId, 1);
  assert.deepEqual(
    campaign.attachments.map((a) => [a.filename, a.contentType, a.sizeBytes]),
    [
      ["terms.pdf", "application/pdf", 2048],
      ["notes.txt", "text/plain", 2],
    ],
  );
  assert.deepEqual(campaign.smtpAccounts, [
    { smtpAccountId: 1, enabled: true, campaignLimit: 40 },
    { smtpAccountId: 2, enabled: false, campaignLimit: 30 },
  ]);
  assert.match(campaign.htmlBody, /\{\{company\}\}/);
});

// Input methods, text tools and automation hand text over through the browser's insert-text path, which gives a
// line break of the text a block of its own; typed text takes the Enter key's line breaks. Each way stores the
// text as the editor shows it.
test("text with line breaks is stored as the plain-text editor shows it, however it arrives", async () => {
  const text = "Para one\n\nPara two";
  const ways = {
    typed: () => page.keyboard.type(text),
    "input method": () => page.keyboard.insertText(text),
    // A spelling tool replaces its word through the same path, with the text in a data transfer. No such tool
    // runs here, so the test sends the event the browser would.
    "text tool": async () => {
      await page.keyboard.type("Para");
      await dialog()
        .locator(".editor-canvas")
        .evaluate((canvas, replacement) => {
          const word = {
            startContainer: canvas,
            startOffset: 0,
            endContainer: canvas,
            endOffset: canvas.childNodes.length,
          };
          const data = new DataTransfer();
          data.setData("text/plain", replacement);
          const event = new InputEvent("beforeinput", {
            inputType: "insertReplacementText",
            dataTransfer: data,
            targetRanges: [new StaticRange(word)],
            bubbles: true,
            cancelable: true,
          });
          canvas.dispatchEvent(event);
        }, text);
    },
  };
  const stored = {};
  for (const [way, enter] of Object.entries(ways)) {
    await row("<b>July</b> update").getByRole("button", { name: "Edit campaign" }).click();
    await tab("Plain-text message").click();
    const canvas = dialog().locator(".editor-canvas");
    await canvas.click();
    await page.keyboard.press("ControlOrMeta+A");
    await page.keyboard.press("Delete");
    await enter();
    await button("Save campaign draft").click();
    await notice("Campaign draft saved. Send a test before final approval.");
    await closeReview();
    stored[way] = (await ipc("list_campaigns"))[0].textBody;
  }
  assert.deepEqual(stored, { typed: text, "input method": text, "text tool": text });
});

test("an uploaded HTML file is cleaned before the editor shows it and can be kept as a template", async () => {
  await showPage(page, "Campaigns");
  await button("New campaign").click();
  const hostile =
    '<h1 onmouseover="window.stolen = 1">Autumn</h1><img src="x" onerror="window.stolen = 1"><script>window.stolen = 1</script>';
  await tab("HTML message").click();
  await dialog()
    .locator('input[type=file][accept=".html,.htm,text/html"]')
    .setInputFiles([{ name: "Autumn.HTML", mimeType: "text/html", buffer: Buffer.from(hostile) }]);
  const canvas = dialog().locator(".editor-canvas");
  await canvas.getByText("Autumn").waitFor();
  assert.equal(await canvas.locator("[onmouseover], [onerror], script").count(), 0);
  await canvas.locator("h1").hover();
  assert.equal(await page.evaluate(() => window.stolen), undefined);

  assert.equal(await dialog().getByLabel("Template name").inputValue(), "Autumn");
  await button("Save template").click();
  await button("Update template").waitFor();
  const templates = await ipc("list_html_templates");
  const stored = templates.find((t) => t.name === "Autumn");
  assert.ok(stored, "the template was saved");
  assert.doesNotMatch(stored.htmlContent, /onmouseover|onerror|script/);

  await tab("Email template").click();
  const choice = dialog().getByLabel("Select saved email template");
  assert.equal(await choice.inputValue(), String(stored.id));
  assert.ok((await choice.locator("option").allTextContents()).includes("Autumn · HTML"));
  await page.keyboard.press("Escape");
  await dialog().waitFor({ state: "detached" });
});

test("the filled page and the open editor have no axe-core violation in either colour theme", async () => {
  const found = [];
  await showPage(page, "Campaigns");
  for (const theme of ["light", "dark"]) {
    if ((await page.evaluate(() => document.documentElement.dataset.theme)) !== theme) {
      await page.getByRole("button", { name: `Switch to ${theme} mode` }).click();
      await page.waitForFunction((wanted) => document.documentElement.dataset.theme === wanted, theme);
      await page.locator(".notice").waitFor({ state: "detached", timeout: 15000 });
    }
    found.push(...(await violations()).map((v) => `page ${theme}: ${v}`));
    await row("<b>July</b> update").getByRole("button", { name: "Edit campaign" }).click();
    await dialog().waitFor();
    found.push(...(await violations()).map((v) => `editor ${theme}: ${v}`));
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
  }
  assert.deepEqual(found, []);
});
