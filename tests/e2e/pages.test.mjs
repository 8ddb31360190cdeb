// The Dashboard, Settings and Help pages against the real program: a new database, then a small fixture.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  callCommand,
  eventually,
  launchBrowser,
  openWorkspace,
  repoRoot,
  runSql,
  showPage,
  startProgram,
} from "./harness.mjs";

let program;
let chromium;
let page;

before(async () => {
  program = await startProgram();
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const texts = (selector) =>
  page
    .locator(selector)
    .allInnerTexts()
    .then((all) => all.map((t) => t.trim()));

async function dashboard() {
  await showPage(page, "Dashboard");
  return {
    counters: await texts(".counter-value"),
    details: await texts(".counter-detail"),
    rows: await texts(".dashboard .data-table tbody tr"),
    checklist: await texts(".checklist-text small"),
  };
}

test("a new database shows the Dashboard's zero state", async () => {
  const shown = await dashboard();
  assert.deepEqual(shown.counters, ["0", "0/0", "0", "0"]);
  assert.deepEqual(shown.rows, ["No campaigns yet."]);
  assert.deepEqual(shown.checklist, ["Action required", "Action required", "Action required"]);
});

const settingsTab = (label) => page.locator(".settings-navigation").getByRole("tab", { name: label, exact: true });
const field = (label) => page.getByLabel(label, { exact: true });
const switchRow = (label) => page.locator(".settings-switch", { hasText: label }).getByRole("switch");

async function saveSettings() {
  await page.getByRole("button", { name: "Save settings" }).click();
  await page.locator(".notice", { hasText: "Settings saved." }).waitFor();
}

test("the General and Desktop behavior tabs save together and read back after a reload", async () => {
  await showPage(page, "Settings");
  await field("Default SMTP daily limit").fill("750");
  await field("Minimum delay (seconds)").fill("45");
  await field("Maximum delay (seconds)").fill("120");
  await field("Transient retry attempts").fill("5");
  await switchRow("Verify before import").uncheck();
  // Edits stay in the working copy while another tab is shown.
  await settingsTab("Desktop behavior").click();
  await switchRow("Run in background").uncheck();
  await switchRow("Campaign notifications").uncheck();
  await switchRow("Process existing messages after startup").check();
  await saveSettings();

  await page.reload();
  await page.locator(".status-runtime", { hasText: /^v\d/ }).waitFor();
  await showPage(page, "Settings");
  assert.equal(await field("Default SMTP daily limit").inputValue(), "750");
  assert.equal(await field("Minimum delay (seconds)").inputValue(), "45");
  assert.equal(await field("Maximum delay (seconds)").inputValue(), "120");
  assert.equal(await field("Transient retry attempts").inputValue(), "5");
  assert.equal(await switchRow("Verify before import").isChecked(), false);
  assert.equal(await switchRow("Verify before sending").isChecked(), true);
  await settingsTab("Desktop behavior").click();
  assert.equal(await switchRow("Run in background").isChecked(), false);
  assert.equal(await switchRow("Campaign notifications").isChecked(), false);
  assert.equal(await switchRow("Incoming email notifications").isChecked(), true);
  assert.equal(await switchRow("Process existing messages after startup").isChecked(), true);
});

test("a refused save shows the program's sentence and keeps the edits", async () => {
  await settingsTab("General").click();
  await field("Minimum delay (seconds)").fill("500");
  await field("Maximum delay (seconds)").fill("10");
  await page.getByRole("button", { name: "Save settings" }).click();
  await page
    .locator(".notice--error", { hasText: "Operation failed: Please enter valid limits and a valid delay range." })
    .waitFor();
  assert.equal(await field("Minimum delay (seconds)").inputValue(), "500");
  // Put back what the next tests expect.
  await field("Minimum delay (seconds)").fill("45");
  await field("Maximum delay (seconds)").fill("120");
  await saveSettings();
});

test("Software updates reads the start check and shows a failed check; About shows the version", async () => {
  await settingsTab("Software updates").click();
  // The program's web requests end at a closed loopback port in these tests, so no check has answered.
  assert.equal(await page.locator(".update-message").innerText(), "Update status has not been checked yet.");
  await page.getByRole("button", { name: "Check now" }).click();
  await page
    .locator(".notice--error", { hasText: "Operation failed: Unable to reach the Quillstone update service" })
    .waitFor();

  await settingsTab("About").click();
  const runtime = await callCommand(page, program.token, "runtime_status");
  assert.equal(await page.locator(".app-version").innerText(), `v${runtime.appVersion}`);
  await page.getByRole("button", { name: "License agreement" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.locator(".agreement-content section").first().waitFor();
  await dialog.locator(".modal-actions").getByRole("button", { name: "Close" }).click();
  await dialog.waitFor({ state: "detached" });
});

test("Help opens each support address in the default browser", async () => {
  const english = JSON.parse(readFileSync(path.join(repoRoot, "locales/en.json"), "utf8"));
  const before = program.openedLinks().length;
  await showPage(page, "Help");
  for (const label of ["WhatsApp Support", "User Guide", "Feedback"])
    await page.locator(".help-option", { hasText: label }).click();
  const opened = await eventually(() => {
    const links = program.openedLinks().slice(before);
    return links.length >= 3 && links;
  });
  assert.deepEqual(opened, [
    english["external.whatsappSupportUrl"],
    english["external.userGuideUrl"],
    english["external.feedbackUrl"],
  ]);
});

// Two verified accounts of three, one list with two mailable contacts of three, a draft and a paused campaign with
// two deliveries accepted this month.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1),
       (2, 'Relay two', '127.0.0.1', 2525, 'starttls', 'two', 'two@example.test', 'two@example.test', 1),
       (3, 'Relay three', '127.0.0.1', 2525, 'starttls', 'three', 'three@example.test', 'three@example.test', 0);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'opt_in', 'valid', 'signup form', 'subscribed'),
       (2, 'grace@example.test', 'opt_in', 'valid', 'signup form', 'subscribed'),
       (3, 'linus@example.test', 'opt_in', 'valid', 'signup form', 'unsubscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (1, 2), (1, 3);
INSERT INTO campaigns (id, name, subject, list_id, status, updated_at)
VALUES (1, 'Winter notes', 'Notes for winter', 1, 'paused', datetime('now', '-1 hour')),
       (2, 'Spring launch', 'Spring is here', 1, 'draft', datetime('now'));
INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (2, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id) VALUES (1, 1), (2, 1);
INSERT INTO deliveries (campaign_id, contact_id, smtp_account_id, status, attempt_count, sent_at)
VALUES (1, 1, 1, 'successful', 1, CURRENT_TIMESTAMP),
       (1, 2, 1, 'successful', 1, CURRENT_TIMESTAMP),
       (1, 3, NULL, 'pending', 0, NULL);
`;

test("the Dashboard counts what the database holds", async () => {
  const home = program.home;
  await program.stop({ keepHome: true });
  runSql(program.databasePath, fixture);
  program = await startProgram({ home });
  await openWorkspace(page, program.address);

  const shown = await dashboard();
  assert.deepEqual(shown.counters, ["2", "2/3", "2", "0"]);
  assert.deepEqual(shown.details, [
    "1 custom lists",
    "Ready for rotation",
    "Relay-accepted messages",
    "1 drafts waiting",
  ]);
  assert.equal(shown.rows.length, 2);
  assert.match(shown.rows[0], /^Spring launch\s+Spring is here\s+Newsletter\s+Draft\s+0 \/ 0$/);
  assert.match(shown.rows[1], /^Winter notes\s+Notes for winter\s+Newsletter\s+Paused\s+2 \/ 3$/);
  assert.deepEqual(shown.checklist, ["Ready", "Ready", "Ready"]);
});
