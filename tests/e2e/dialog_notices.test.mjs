// Notices and open dialogs against the real program, at 1280 by 800 and 1024 by 700: a failure that a dialog tells
// in its own banner is not told again by a notice, and a notice that shows while a dialog is open (one its action
// answers with, or one the page showed just before it opened) lies over none of the dialog's fields or actions, in
// English and Chinese, light and dark; the dialog with its notice passes axe-core.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  axeViolations,
  callCommand,
  chooseAppearance,
  dictionary,
  launchBrowser,
  openWorkspace,
  showPage,
  startSeededProgram,
} from "./harness.mjs";

let program;
let chromium;
let csvFile;

// A verified account, a list and an approved campaign for the review dialog.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO campaigns (id, name, subject, html_body, text_body, list_id, status, unsubscribe_enabled, test_sent_at,
                       reviewed_at)
VALUES (1, 'Autumn notes', 'Notes', '<p>Autumn</p>', 'Autumn', 1, 'reviewed', 1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP);
INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) VALUES (1, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id) VALUES (1, 1);
`;

before(async () => {
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  csvFile = path.join(program.home, "people.csv");
  writeFileSync(csvFile, "email,first_name,last_name\nann@example.com,Ann,Lee\n");
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const sizes = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];

// The dialog's controls that a notice is drawn over, in part or whole, where they show. The notice lets clicks
// through, so it is made to catch them while the window is asked what it shows at points of each control.
function coveredControls() {
  const dialog = [...document.querySelectorAll("dialog[open]")].at(-1);
  const notices = [...document.querySelectorAll(".notice")];
  notices.forEach((notice) => (notice.style.pointerEvents = "auto"));
  const covered = [];
  for (const control of dialog.querySelectorAll("input, select, textarea, button")) {
    let { left, top, right, bottom } = control.getBoundingClientRect();
    for (let box = control.parentElement; box; box = box.parentElement) {
      if (getComputedStyle(box).overflow === "visible") continue;
      const clip = box.getBoundingClientRect();
      [left, top, right, bottom] = [
        Math.max(left, clip.left),
        Math.max(top, clip.top),
        Math.min(right, clip.right),
        Math.min(bottom, clip.bottom),
      ];
    }
    if (right - left < 2 || bottom - top < 2) continue;
    const points = [0.1, 0.5, 0.9].flatMap((x) => [0.2, 0.5, 0.8].map((y) => [x, y]));
    const hidden = points.some(([x, y]) =>
      document.elementFromPoint(left + x * (right - left), top + y * (bottom - top))?.closest(".notice"),
    );
    if (hidden) covered.push(control.getAttribute("aria-label") || control.textContent.trim() || control.name);
  }
  notices.forEach((notice) => (notice.style.pointerEvents = ""));
  return covered;
}

async function inLanguage(page, language) {
  await openWorkspace(page, program.address);
  await callCommand(page, program.token, "set_language", { language });
  await openWorkspace(page, program.address);
}

test("a failure that the SMTP dialog tells in its banner is not repeated by a notice", async () => {
  const page = await chromium.browser.newPage({ viewport: sizes[1] });
  try {
    await inLanguage(page, "en");
    await showPage(page, "Accounts");
    await page.getByRole("button", { name: "Add SMTP account" }).click();
    const dialog = page.getByRole("dialog");
    const field = (label) => dialog.getByLabel(label, { exact: true });
    await field("Account name").fill("Relay two");
    await field("Provider").selectOption("custom");
    await field("SMTP host").fill("127.0.0.1");
    await field("Port").fill("2525");
    await field("Username").fill("two");
    await field("Password / Google App Password").fill("secret");
    await field("From email").fill("two@example.test");
    await field("Send verification code to").fill("not-an-address");
    await dialog.getByRole("button", { name: "Test SMTP and send code" }).click();
    const sentence = "Enter a valid verification recipient email address.";
    await dialog.locator(".verification-banner--error", { hasText: sentence }).waitFor();
    assert.equal(await page.locator(".notice").count(), 0);
    assert.equal(await page.getByText(sentence).count(), 1);
  } finally {
    await page.close();
  }
});

// Each scene opens a dialog with a notice showing; `t` gives the page's texts in the display language.
const scenes = {
  async review(page, t) {
    await showPage(page, "Campaigns", t);
    const row = page.locator(".campaign-row", { hasText: "Autumn notes" });
    await row.getByRole("button", { name: t("Preview and final review"), exact: true }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByLabel(t("Minutes"), { exact: true }).fill("30");
    await dialog.getByRole("button", { name: t("Save repeat interval"), exact: true }).click();
  },
  async import(page, t) {
    await showPage(page, "Contacts", t);
    await page.locator('.contacts-toolbar input[type="file"]').setInputFiles(csvFile);
    const dialog = page.getByRole("dialog");
    await dialog.locator(".import-counts").waitFor();
    // A blank consent source fails the preview that follows.
    await dialog.getByLabel(t("Consent source *"), { exact: true }).fill("");
  },
  // The theme switch answers with a notice; the dialog opened at once finds it still showing.
  async "SMTP after the theme switch"(page, t) {
    await showPage(page, "Accounts", t);
    const dark = await page.evaluate(() => document.documentElement.dataset.theme === "dark");
    await page.getByRole("button", { name: t(dark ? "Switch to light mode" : "Switch to dark mode") }).click();
    await page.locator(".notice").waitFor();
    await page.getByRole("button", { name: t("Add SMTP account"), exact: true }).click();
  },
};

test("a notice that shows while a dialog is open lies over none of its fields or actions", async () => {
  const found = [];
  const page = await chromium.browser.newPage({ viewport: sizes[0] });
  try {
    for (const language of ["en", "zh-CN"]) {
      const words = dictionary(language);
      const t = (key) => {
        assert.ok(key in words, `no text for ${key}`);
        return words[key];
      };
      // The header's theme switch shows in the classic layout. The appearance is chosen in English.
      await inLanguage(page, "en");
      await chooseAppearance(page, "Classic", language === "en" ? "Light mode" : "Dark mode");
      await inLanguage(page, language);
      for (const size of sizes) {
        await page.setViewportSize(size);
        for (const [name, open] of Object.entries(scenes)) {
          const where = `${language} ${size.width}x${size.height} ${name}`;
          // The notice measured is the scene's own.
          await page.locator(".notice").waitFor({ state: "detached", timeout: 15000 });
          await open(page, t);
          const dialog = page.getByRole("dialog");
          await dialog.waitFor();
          await page.locator(".notice").waitFor();
          found.push(...(await page.evaluate(coveredControls)).map((control) => `${where}: covers "${control}"`));
          found.push(...(await axeViolations(page)).map((v) => `${where}: ${v.rule} ${v.target}`));
          // Gone only now: the notice was there all through the measurement.
          assert.equal(await page.locator(".notice").count(), 1, `${where}: the notice went before it was measured`);
          await dialog
            .getByRole("button", { name: t("Close"), exact: true })
            .first()
            .click();
          await dialog.waitFor({ state: "detached" });
        }
      }
    }
  } finally {
    await page.close();
  }
  assert.deepEqual(found, []);
});
