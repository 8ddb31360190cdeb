// The state actions of the Campaigns page against the real program: a finished campaign is reused as a new draft,
// a scheduled one is cancelled at once, and campaigns are deleted only after the confirmation.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openWorkspace, showPage, startSeededProgram } from "./harness.mjs";

let program;
let chromium;
let page;

// A completed campaign with one accepted delivery and a scheduled one far in the future, on one verified account.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'opt_in', 'valid', 'signup form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1);
INSERT INTO campaigns (id, name, subject, list_id, status, scheduled_at, updated_at)
VALUES (1, 'Winter notes', 'Notes for winter', 1, 'completed', NULL, datetime('now', '-1 hour')),
       (2, 'Spring launch', 'Spring is here', 1, 'scheduled', '2099-01-01 00:00:00', datetime('now', '-2 hour'));
INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (2, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id) VALUES (1, 1), (2, 1);
INSERT INTO deliveries (campaign_id, contact_id, smtp_account_id, status, attempt_count, sent_at)
VALUES (1, 1, 1, 'successful', 1, CURRENT_TIMESTAMP);
`;

before(async () => {
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await openWorkspace(page, program.address);
  await showPage(page, "Campaigns");
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const dialog = () => page.getByRole("dialog");
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const row = (text) => page.locator(".campaign-row").filter({ hasText: text });
const action = (text, title) => row(text).getByRole("button", { name: title, exact: true });

test("a completed campaign is reused as a new draft with its audience and rotation", async () => {
  await action("Winter notes", "Reuse campaign as a new draft").click();
  await notice("“Winter notes” was reused as a new draft. Send a fresh test before restarting it.");
  // The new draft opens in its review; closing it returns to the list.
  const review = page.getByRole("dialog", { name: "Preview & final campaign review" });
  await review.getByRole("button", { name: "Close" }).click();
  await review.waitFor({ state: "detached" });
  const reused = row("Winter notes · Reuse");
  await reused.waitFor();
  assert.match(await reused.innerText(), /Newsletter[\s\S]*0 \/ 0[\s\S]*Draft[\s\S]*1 account\(s\)/);
  const source = page.locator(".campaign-row").filter({ hasText: "Winter notes", hasNotText: "Reuse" });
  await source.locator(".status-pill", { hasText: "Completed" }).waitFor();
  await page.locator(".campaign-count", { hasText: "3 campaigns" }).waitFor();
});

test("a scheduled campaign is cancelled without a question", async () => {
  await action("Spring launch", "Cancel campaign").click();
  await notice("Campaign cancelled. Unsent and retrying deliveries will not run.");
  await row("Spring launch").locator(".status-pill", { hasText: "Cancelled" }).waitFor();
  assert.equal(await action("Spring launch", "Cancel campaign").count(), 0);
});

test("deleting asks first; keeping it changes nothing, confirming removes the campaign", async () => {
  await action("Spring launch", "Delete campaign").click();
  await dialog().getByRole("heading", { name: "Delete campaign?" }).waitFor();
  await dialog().getByText("This cannot be undone.").waitFor();
  await dialog().getByRole("button", { name: "Keep campaign" }).click();
  await dialog().waitFor({ state: "detached" });
  assert.equal(await row("Spring launch").count(), 1);

  await action("Spring launch", "Delete campaign").click();
  await dialog().getByRole("button", { name: "Delete campaign" }).click();
  await notice("“Spring launch” and its delivery history were deleted.");
  await dialog().waitFor({ state: "detached" });
  await row("Spring launch").waitFor({ state: "detached" });
  await page.locator(".campaign-count", { hasText: "2 campaigns" }).waitFor();
});
