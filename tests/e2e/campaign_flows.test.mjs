// The review and start dialogs of the Campaigns page against the real program and a real SMTP peer on loopback:
// a draft is previewed, tested (the message reaches the peer), approved, started and delivered to the end; a start
// beyond the accounts' daily capacity waits for the override; a reviewed campaign gets a repeat interval and a
// schedule in local time.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  callCommand,
  chooseAppearance,
  eventually,
  launchBrowser,
  openWorkspace,
  axeViolations,
  showPage,
  spooledMessages,
  startSeededProgram,
  startSmtpPeer,
  verifyLoopbackAccount,
} from "./harness.mjs";

let program;
let chromium;
let page;
let smtp;
const spool = mkdtempSync(path.join(tmpdir(), "quillstone-smtp-"));

// One sending account on the peer; three subscribed contacts. "Autumn letter" is a fresh draft, "Big audience"
// and "Paused promo" may send only one message each today, "Weekly digest" is approved, "Plain note" stays a
// draft for the accessibility pass.
const fixture = (port) => `
UPDATE settings SET unsubscribe_monitoring_enabled = 1 WHERE id = 1;
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                           is_verified, default_limit)
VALUES (1, 'Loopback relay', '127.0.0.1', ${port}, 'none', 'user', 'sender@example.org', 'owner@example.test', 1, 500);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, first_name, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'Ada', 'opt_in', 'valid', 'signup form', 'subscribed'),
       (2, 'bob@example.test', 'Bob', 'opt_in', 'valid', 'signup form', 'subscribed'),
       (3, 'cy@example.test', 'Cy', 'opt_in', 'valid', 'signup form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (1, 2), (1, 3);
INSERT INTO campaigns (id, name, subject, message_format, html_body, text_body, signature_html, signature_text,
                       list_id, status, unsubscribe_enabled, test_sent_at, reviewed_at, updated_at,
                       delay_min_seconds, delay_max_seconds, verify_before_send)
VALUES (1, 'Autumn letter', 'Autumn is here', 'html', '<p>Hello {{first_name}}, <b>leaves</b> fall.</p>',
        'Hello {{first_name}}', '<p>The team</p>', 'The team', 1, 'draft', 1, NULL, NULL, datetime('now', '-1 hour'), 0, 0, 0),
       (2, 'Big audience', 'For everyone', 'html', '<p>All of you</p>', 'All of you', '', '', 1, 'reviewed', 1,
        CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, datetime('now', '-2 hour'), 0, 0, 0),
       (3, 'Weekly digest', 'This week', 'html', '<p>Digest</p>', 'Digest', '', '', 1, 'reviewed', 0,
        CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, datetime('now', '-3 hour'), 0, 0, 0),
       (4, 'Paused promo', 'Promo', 'html', '<p>Promo</p>', 'Promo', '', '', 1, 'paused', 1,
        CURRENT_TIMESTAMP, CURRENT_TIMESTAMP, datetime('now', '-4 hour'), 0, 0, 0),
       (5, 'Plain note', 'A note', 'plain', '', 'Just a note.', '', '', 1, 'draft', 1, NULL, NULL,
        datetime('now', '-5 hour'), 0, 0, 0);
INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (2, 1), (3, 1), (4, 1), (5, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit)
VALUES (1, 1, 1, 500), (2, 1, 1, 1), (3, 1, 1, 500), (4, 1, 1, 1), (5, 1, 1, 500);
`;

const ipc = (name, args) => callCommand(page, program.token, name, args);

const receivedMessages = () => spooledMessages(spool);

before(async () => {
  smtp = await startSmtpPeer(spool);
  program = await startSeededProgram(fixture(smtp.port), { keyring: true });
  chromium = await launchBrowser();
  // Away from UTC, so that the schedule shows the local time being written as UTC.
  const context = await chromium.browser.newContext({
    viewport: { width: 1400, height: 1000 },
    timezoneId: "Asia/Kuala_Lumpur",
  });
  page = await context.newPage();
  await openWorkspace(page, program.address);
  await verifyLoopbackAccount(page, program.token, smtp.port, spool);
  await showPage(page, "Campaigns");
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  smtp?.stop();
  rmSync(spool, { recursive: true, force: true });
});

const review = () => page.getByRole("dialog", { name: "Preview & final campaign review" });
const warning = () => page.getByRole("dialog", { name: "SMTP daily limit warning" });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor({ timeout: 20000 });
const row = (text) => page.locator(".campaign-row").filter({ hasText: text });
const action = (text, title) => row(text).getByRole("button", { name: title, exact: true });
const status = (text, shown) => row(text).locator(".status-pill", { hasText: shown }).waitFor();

async function openReview(name) {
  await action(name, "Preview and final review").click();
  await review().waitFor();
}

test("a draft is previewed as it will go out, tested through the peer, approved and started", async () => {
  await openReview("Autumn letter");
  const envelope = (await review().locator(".review-envelope").innerText()).replace(/\s+/g, " ");
  assert.match(envelope, /Subject Autumn is here Audience Newsletter Signature None Attachments None/);
  assert.match(envelope, /Unsubscribe Enabled for this campaign/);
  const frame = page.frameLocator('iframe[title="Campaign message preview"]');
  await frame.getByText("leaves").waitFor();
  assert.equal(
    await frame.locator("body").innerText(),
    "Hello {{first_name}}, leaves fall.\n\nThe team\n\nReply STOP to stop receiving these emails.",
  );
  assert.equal(await review().locator("iframe").getAttribute("sandbox"), "");

  const approve = review().getByRole("button", { name: "Approve this campaign" });
  const sendNow = review().getByRole("button", { name: "Send campaign now" });
  assert.equal(await approve.isDisabled(), true);
  assert.equal(await sendNow.isDisabled(), true);
  assert.equal(await review().getByLabel("Test recipient").inputValue(), "owner@example.test");
  await review().getByLabel("Test recipient").fill("tester@example.test");
  await review().getByRole("button", { name: "Send test email" }).click();
  await notice("Test email sent to tester@example.test.");
  const test = await eventually(() => receivedMessages().find((m) => m.to === "tester@example.test"));
  assert.equal(test.subject, "[Quillstone test] Autumn is here");
  const html = test.parts.find((p) => p.includes("<b>leaves</b>"));
  assert.match(
    html,
    /Hello Preview, <b>leaves<\/b> fall\.<\/p><p>The team<\/p><div data-quillstone-unsubscribe-footer/,
  );
  assert.match(html, /Reply STOP to stop receiving these emails\.<\/div>/);

  await approve.click();
  await notice("Final campaign review approved.");
  await review().getByRole("button", { name: "Review approved" }).waitFor();
  await sendNow.click();
  await notice("Campaign started. Progress is saved after every recipient.");
  await review().waitFor({ state: "detached" });
  // With no pause between messages the run may already be over by the time the list is read again.
  await status("Autumn letter", /^(Running|Completed)$/);
});

test("the started campaign reaches every recipient, personalised, and completes", async () => {
  await row("Autumn letter").locator(".status-pill", { hasText: "Completed" }).waitFor({ timeout: 60000 });
  assert.match(await row("Autumn letter").innerText(), /3 \/ 3/);
  const sent = await eventually(() => {
    const found = receivedMessages().filter((m) => m.subject === "Autumn is here");
    return found.length === 3 && found;
  }, 30000);
  const to = (address) => sent.find((m) => m.to.includes(address));
  assert.deepEqual(
    ["ada@example.test", "bob@example.test", "cy@example.test"].map((a) => Boolean(to(a))),
    [true, true, true],
  );
  assert.ok(to("ada@example.test").parts.some((p) => p.includes("Hello Ada, <b>leaves</b> fall.")));
  assert.ok(to("bob@example.test").parts.some((p) => p.includes("Reply STOP to stop receiving these emails.")));
});

test("a start beyond the daily capacity waits for the override, from the list and from the review", async () => {
  // Resuming from the list: the warning comes first, and closing it leaves the campaign paused.
  await action("Paused promo", "Start or resume").click();
  await warning().waitFor();
  const figures = (await warning().locator(".limit-figures").innerText()).replace(/\s+/g, " ");
  assert.equal(figures, "Campaign recipients 3 Remaining daily capacity 1");
  await warning()
    .getByText(/This campaign has 3 recipient\(s\), but .* approximately 1 more message\(s\) today/)
    .waitFor();
  const go = warning().getByRole("button", { name: "Start with limit override" });
  assert.equal(await go.isDisabled(), true);
  await warning().getByRole("button", { name: "Close" }).click();
  await warning().waitFor({ state: "detached" });
  assert.equal((await ipc("list_campaigns")).find((c) => c.id === 4).status, "paused");

  await openReview("Big audience");
  await review().getByRole("button", { name: "Send campaign now" }).click();
  await warning().waitFor();
  assert.equal(await go.isDisabled(), true);
  await warning()
    .getByRole("switch", { name: /Ignore SMTP daily limits for this run/ })
    .check();
  await go.click();
  await notice("Campaign started with the SMTP daily-limit override.");
  await warning().waitFor({ state: "detached" });
  await review().waitFor({ state: "detached" });
  // The campaign's own account limit of one message still holds, so the run soon pauses.
  await status("Big audience", /^(Running|Paused)$/);
  const started = (await ipc("list_campaigns")).find((c) => c.id === 2);
  assert.equal(started.ignoreSmtpDailyLimit, true);
  assert.ok(started.startedAt);
});

test("a reviewed campaign repeats after the interval entered and is scheduled at the local time chosen", async () => {
  await openReview("Weekly digest");
  await review().getByLabel("Days", { exact: true }).fill("0");
  await review().getByLabel("Hours", { exact: true }).fill("1");
  await review().getByLabel("Minutes", { exact: true }).fill("30");
  await review().getByRole("button", { name: "Save repeat interval" }).click();
  await notice(
    "Repeat enabled. The campaign will restart 0 day(s), 1 hour(s), and 30 minute(s) after each completed run.",
  );
  // The review stays open, and its notice shows above it rather than under the dialog's backdrop. (Clicks pass
  // through a notice, so it is hit-tested here as if they did not.)
  const onTop = await page.locator(".notice").evaluate((element) => {
    const box = element.getBoundingClientRect();
    element.style.pointerEvents = "auto";
    const hit = element.contains(document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2));
    element.style.pointerEvents = "";
    return hit;
  });
  assert.ok(onTop, "the notice is under the dialog");

  await review().getByLabel("Schedule for later").fill("2030-05-06T07:08");
  await review().getByRole("button", { name: "Schedule campaign" }).click();
  await notice("Campaign scheduled. It will start automatically while Quillstone is running.");
  await review().waitFor({ state: "detached" });
  await status("Weekly digest", "Scheduled");
  assert.match(await row("Weekly digest").innerText(), /5\/6\/2030, 7:08:00\sAM[\s\S]*Repeats after 90 min/);
  const scheduled = (await ipc("list_campaigns")).find((c) => c.id === 3);
  assert.equal(scheduled.repeatAfterSeconds, 5400);
  // 07:08 in Kuala Lumpur (UTC+8) is 23:08 UTC the day before.
  assert.match(scheduled.scheduledAt, /^2030-05-05[ T]23:08:00/);
});

test("both dialogs pass axe-core in both layouts and both themes", async () => {
  const found = [];
  for (const layout of ["Office", "Classic"]) {
    for (const theme of ["Dark mode", "Light mode"]) {
      await chooseAppearance(page, layout, theme);
      await showPage(page, "Campaigns");
      await openReview("Plain note");
      await page.frameLocator('iframe[title="Campaign message preview"]').getByText("Just a note.").waitFor();
      found.push(...(await axeViolations(page)).map((v) => `${layout} ${theme} review: ${v.rule} ${v.target}`));
      await review().getByRole("button", { name: "Close" }).click();
      await review().waitFor({ state: "detached" });
      await action("Paused promo", "Start or resume").click();
      await warning().waitFor();
      found.push(...(await axeViolations(page)).map((v) => `${layout} ${theme} warning: ${v.rule} ${v.target}`));
      await warning().getByRole("button", { name: "Close" }).click();
      await warning().waitFor({ state: "detached" });
    }
  }
  assert.deepEqual(found, []);
});
