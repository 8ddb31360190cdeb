// The Unsubscribe monitoring tab of Settings against the real program and a real SMTP peer on loopback, with the
// application in Malay: monitoring is switched on, the Malay footer edited and saved, previewed, and carried by the
// test message of a campaign's review in both its HTML element and its text part; a blank footer saved with the
// switch on is refused with the program's sentence, in Malay, and the edit stays.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  callCommand,
  eventually,
  launchBrowser,
  openWorkspace,
  repoRoot,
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
const spool = mkdtempSync(path.join(tmpdir(), "quillstone-unsubscribe-smtp-"));

const malay = JSON.parse(readFileSync(path.join(repoRoot, "locales/ms-MY.json"), "utf8"));
const t = (key) => {
  assert.ok(key in malay, `no Malay text for ${key}`);
  return malay[key];
};

// Malay as the application language, monitoring off; one sending account on the peer and a draft whose unsubscribe
// option is on.
const fixture = (port) => `
UPDATE settings SET language = 'ms-MY', unsubscribe_monitoring_enabled = 0 WHERE id = 1;
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                           is_verified, default_limit)
VALUES (1, 'Loopback relay', '127.0.0.1', ${port}, 'none', 'user', 'sender@example.org', 'owner@example.test', 1, 500);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, first_name, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'Ada', 'opt_in', 'valid', 'signup form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1);
INSERT INTO campaigns (id, name, subject, message_format, html_body, text_body, signature_html, signature_text,
                       list_id, status, unsubscribe_enabled, delay_min_seconds, delay_max_seconds, verify_before_send)
VALUES (1, 'Autumn letter', 'Autumn is here', 'html', '<p>Hello {{first_name}}</p>', 'Hello {{first_name}}', '', '',
        1, 'draft', 1, 0, 0, 0);
INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) VALUES (1, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit) VALUES (1, 1, 1, 500);
`;

before(async () => {
  smtp = await startSmtpPeer(spool);
  program = await startSeededProgram(fixture(smtp.port), { keyring: true });
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await openWorkspace(page, program.address);
  await verifyLoopbackAccount(page, program.token, smtp.port, spool);
  await showPage(page, "Settings", t);
  await page.locator('.settings-navigation button[aria-controls="settings-section-unsubscribe"]').click();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  smtp?.stop();
  rmSync(spool, { recursive: true, force: true });
});

const tab = () => page.locator("#settings-section-unsubscribe");
const malayFooter = () => tab().locator('.language-card[data-language="ms"] textarea');
const save = () => page.locator(".workspace-actions .button.primary").click();
const edited = "Balas STOP & <berhenti> jika tidak mahu e-mel ini lagi.";

test("monitoring is switched on and the edited Malay footer is saved and previewed as mail carries it", async () => {
  await tab()
    .locator(".unsubscribe-preview-off", { hasText: t("Campaign mail carries no footer while monitoring is off.") })
    .waitFor();
  await tab()
    .getByRole("switch", { name: new RegExp(t("Enable unsubscribe monitoring")) })
    .check();
  await malayFooter().fill(`  ${edited}  `);
  const counter = tab().locator('.language-card[data-language="ms"] .footer-counter');
  assert.equal(await counter.innerText(), t("{{count}} / 500").replace("{{count}}", String(edited.length + 4)));
  await save();
  await page.locator(".notice", { hasText: t("Settings saved.") }).waitFor();

  const stored = await callCommand(page, program.token, "get_settings");
  assert.equal(stored.unsubscribeMonitoringEnabled, true);
  assert.equal(stored.unsubscribeFooters.ms, edited);
  // The application language (Malay) decides for a recipient without a saved language. The frame draws the
  // element as mail carries it: the footer escaped inside the footer style.
  const frame = tab().locator(`iframe[title="${t("Footer as HTML mail shows it")}"]`);
  const drawn = (text) =>
    eventually(async () => (await frame.getAttribute("srcdoc"))?.includes(`line-height:1.5">${text}</div>`));
  await drawn("Balas STOP &amp; &lt;berhenti&gt; jika tidak mahu e-mel ini lagi.");
  assert.equal(await tab().locator(".unsubscribe-preview-text").innerText(), edited);
  await tab().getByLabel(t("Recipient language"), { exact: true }).fill("zh-CN");
  await drawn(stored.unsubscribeFooters["zh-CN"]);
});

test("the campaign's test message carries the edited Malay footer in its HTML element and its text part", async () => {
  await showPage(page, "Campaigns", t);
  await page
    .locator(".campaign-row", { hasText: "Autumn letter" })
    .getByRole("button", { name: t("Preview and final review"), exact: true })
    .click();
  const review = page.getByRole("dialog", { name: t("Preview & final campaign review") });
  await review.getByLabel(t("Test recipient"), { exact: true }).fill("tester@example.test");
  await review.getByRole("button", { name: t("Send test email"), exact: true }).click();
  const sent = t("Test email sent to {{recipient}}.").replace("{{recipient}}", "tester@example.test");
  await page.locator(".notice", { hasText: sent }).waitFor({ timeout: 20000 });
  const message = await eventually(() => spooledMessages(spool).find((m) => m.to === "tester@example.test"));
  const escaped = "Balas STOP &amp; &lt;berhenti&gt; jika tidak mahu e-mel ini lagi.";
  const html = message.parts.find((part) => part.includes("<p>"));
  assert.match(html, new RegExp(`<div data-quillstone-unsubscribe-footer="true" style="[^"]+">${escaped}</div>\\s*$`));
  const text = message.parts.find((part) => !part.includes("<p>"));
  assert.equal(text.trimEnd(), `Hello Preview\n\n${edited}`);
  await review.getByRole("button", { name: t("Close"), exact: true }).click();
});

test("a blank footer saved with the switch on is refused in Malay, and the edit stays", async () => {
  await showPage(page, "Settings", t);
  await page.locator('.settings-navigation button[aria-controls="settings-section-unsubscribe"]').click();
  await malayFooter().fill("   ");
  const mark = t("Enter an unsubscribe footer message for {{language}}, or remove that language.").replace(
    "{{language}}",
    "ms",
  );
  await tab().locator(".language-card-error", { hasText: mark }).waitFor();
  await save();
  const refused = t("Operation failed: {{detail}}").replace("{{detail}}", mark);
  await page.locator(".notice--error", { hasText: refused }).waitFor();
  assert.equal(await malayFooter().inputValue(), "   ");
  assert.equal((await callCommand(page, program.token, "get_settings")).unsubscribeFooters.ms, edited);
});
