// The main road's pages in a window of 1280 by 800 and of 1024 by 700, in the three languages: the review dialog's
// actions, the Reports table and the Contacts table stay inside the window, every cell of a Contacts row ends on
// the row's line, no notice lies over a control, nothing is clipped, and no two texts are drawn over each other.
// Also the Auto Reply history (in view, its labels whole and its details translated), the Contact Sync cards and the
// Email Template's blocks, in both layouts and themes.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, test } from "node:test";
import {
  callCommand,
  chooseAppearance,
  dictionary,
  installedSiblings,
  launchBrowser,
  openWorkspace,
  reachable,
  showPage,
  startSeededProgram,
} from "./harness.mjs";

let program;
let chromium;

// Lists with long names, a contact with a long address, a completed campaign with deliveries in every state for
// the report, and an approved one for the review dialog.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1);
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter'), (2, 'Customers in Kuala Lumpur and Selangor');
INSERT INTO contacts (id, email, first_name, last_name, company, consent, verification_status, consent_source, status)
VALUES (1, 'ada.lovelace@analytical-engines.example.test', 'Ada', 'Lovelace', 'Engines', 'opt_in', 'valid', 'form',
        'subscribed'),
       (2, 'grace@example.test', 'Grace', 'Hopper', 'Navy', 'opt_in', 'valid', 'form', 'subscribed'),
       (3, 'linus@example.test', 'Linus', 'Torvalds', '', 'opt_in', 'valid', 'form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (1, 2), (1, 3), (2, 1);
INSERT INTO campaigns (id, name, subject, html_body, text_body, list_id, status, unsubscribe_enabled, test_sent_at,
                       reviewed_at, updated_at)
VALUES (1, 'Spring sale!', 'Spring is here', '<p>Hi</p>', 'Hi', 1, 'completed', 1, CURRENT_TIMESTAMP,
        CURRENT_TIMESTAMP, datetime('now', '-1 hour')),
       (2, 'Autumn notes', 'Notes', '<p>Autumn</p>', 'Autumn', 1, 'reviewed', 1, CURRENT_TIMESTAMP,
        CURRENT_TIMESTAMP, datetime('now', '-2 hour'));
INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (2, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id) VALUES (1, 1), (2, 1);
INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status, attempt_count, provider_response,
                        error_category, sent_at)
VALUES (1, 1, 1, 1, 'successful', 1, '250 2.0.0 Ok: queued as 7F3A', '', CURRENT_TIMESTAMP),
       (2, 1, 2, 1, 'failed', 3, 'SMTP delivery failed: 550 mailbox unavailable', 'permanent_smtp', NULL),
       (3, 1, 3, NULL, 'pending', 0, '', '', NULL);
INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (1, '127.0.0.1', 'one');
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES (1, 1, 1, 'x'), (2, 1, 2, 'x'),
       (3, 1, 3, 'x'), (4, 1, 4, 'x');
INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, sender_email, subject, action, status,
                                detail) VALUES
       (1, 1, 'rule', 'ann.lovelace.customer-care@analytical-engines.example.com', 'Setup', 'reply', 'sent',
        'Rule-based reply sent'),
       (2, 1, 'rule', 'bob@example.com', 'Setup', 'reply', 'sent_with_warning',
        'Rule-based reply sent. Local record warning: Unsubscribe request'),
       (3, 1, 'rule', 'noreply@example.com', 'Security alert', 'skip', 'skipped',
        'Automated, security, or marketing subject'),
       (4, 1, 'rule', 'cy@example.com', 'Help', 'reply', 'failed',
        'The auto reply stopped unexpectedly. Retry limit reached after 3 attempts.');
`;

// The two sibling products with the longest names are installed, so that the Contact Sync tab shows its cards.
let siblings;

before(async () => {
  siblings = installedSiblings("sizes-siblings", ["Fenlowgrate", "Mirrowcliff"]);
  program = await startSeededProgram(fixture, { env: { LOCALAPPDATA: siblings } });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  if (siblings) rmSync(siblings, { recursive: true, force: true });
});

// What is wrong with the drawing inside `selector`: texts drawn over each other, texts cut off by their own box,
// and controls outside the window. Text scrolled out of a scrolling box counts only where it shows.
function drawingProblems(selector) {
  const root = document.querySelector(selector);
  const width = document.documentElement.clientWidth;
  const problems = [];
  const shown = (rect, element) => {
    let { left, top, right, bottom } = rect;
    for (let box = element.parentElement; box; box = box.parentElement) {
      const style = getComputedStyle(box);
      if (style.overflowX === "visible" && style.overflowY === "visible") continue;
      const clip = box.getBoundingClientRect();
      left = Math.max(left, clip.left);
      top = Math.max(top, clip.top);
      right = Math.min(right, clip.right);
      bottom = Math.min(bottom, clip.bottom);
    }
    return right - left > 1 && bottom - top > 1 ? { left, top, right, bottom } : null;
  };
  const texts = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    if (node.data.trim() === "" || element.closest("option, datalist, script, style, .visually-hidden")) continue;
    if (getComputedStyle(element).visibility === "hidden") continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) {
      const visible = shown(rect, element);
      if (visible) texts.push({ box: visible, text: node.data.trim().slice(0, 30), node });
    }
  }
  for (let i = 0; i < texts.length; i++)
    for (let j = i + 1; j < texts.length; j++) {
      const [a, b] = [texts[i].box, texts[j].box];
      const across = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const down = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (texts[i].node !== texts[j].node && across > 2 && down > 2)
        problems.push(`"${texts[i].text}" overlaps "${texts[j].text}"`);
    }
  for (const element of root.querySelectorAll("th, .status-pill, button"))
    if (element.scrollWidth > element.clientWidth + 1 && getComputedStyle(element).overflowX !== "visible")
      problems.push(`"${element.textContent.trim().slice(0, 30)}" is cut off`);
  // Below the fold is in reach by scrolling; beyond the window's side is not.
  for (const element of root.querySelectorAll("button")) {
    const rect = element.getBoundingClientRect();
    if (rect.width > 0 && (rect.left < -0.5 || rect.right > width + 0.5))
      problems.push(`"${element.textContent.trim().slice(0, 30) || element.getAttribute("aria-label")}" is outside`);
  }
  if (document.documentElement.scrollWidth > width) problems.push("the page scrolls sideways");
  return problems;
}

// The rows of the table whose cells do not all end on the row's line.
function rowLineProblems(selector) {
  return [...document.querySelectorAll(`${selector} tbody tr`)].flatMap((row) => {
    const bottoms = [...row.cells].map((cell) => cell.getBoundingClientRect().bottom);
    const spread = Math.max(...bottoms) - Math.min(...bottoms);
    return spread > 0.5 ? [`row ${row.rowIndex}'s cells end ${spread.toFixed(1)} px apart`] : [];
  });
}

// Whether the element is what the window shows at its middle point, also where it lets clicks through to what
// lies beneath it (as a notice does).
const drawnOnTop = (locator) =>
  locator.evaluate((element) => {
    element.style.pointerEvents = "auto";
    const rect = element.getBoundingClientRect();
    const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
    element.style.pointerEvents = "";
    return element.contains(hit);
  });

const sizes = [
  { width: 1280, height: 800 },
  { width: 1024, height: 700 },
];

for (const language of ["en", "ms-MY", "zh-CN"]) {
  const words = dictionary(language);
  const t = (key) => {
    assert.ok(key in words, `no text for ${key}`);
    return words[key];
  };

  test(`the main road's pages fit the window in ${language}`, async () => {
    const found = [];
    for (const size of sizes) {
      const page = await chromium.browser.newPage({ viewport: size });
      const where = (name) => `${language} ${size.width}x${size.height} ${name}`;
      const check = async (name, selector) =>
        found.push(...(await page.evaluate(drawingProblems, selector)).map((p) => `${where(name)}: ${p}`));
      try {
        await openWorkspace(page, program.address);
        await callCommand(page, program.token, "set_language", { language });
        await openWorkspace(page, program.address);

        await showPage(page, "Contacts", t);
        await page.locator(".contacts-table tbody tr").first().waitFor();
        await check("Contacts", ".page-content");
        const actions = page.locator(".contacts-table tbody tr").first().locator("td").last().locator("button");
        for (const button of await actions.all())
          if (!(await reachable(button))) found.push(`${where("Contacts")}: a row action is out of reach`);
        found.push(
          ...(await page.evaluate(rowLineProblems, ".contacts-table")).map((p) => `${where("Contacts")}: ${p}`),
        );

        await showPage(page, "Reports", t);
        await page.locator(".report-rail .list-entry", { hasText: "Spring sale!" }).click();
        await page.locator(".delivery-row").first().waitFor();
        await check("Reports", ".page-content");

        await showPage(page, "Campaigns", t);
        const row = page.locator(".campaign-row", { hasText: "Autumn notes" });
        await row.getByRole("button", { name: t("Preview and final review"), exact: true }).click();
        const review = page.getByRole("dialog");
        await review.waitFor();
        await check("review", '[role="dialog"]');
        const start = review.getByRole("button", { name: t("Send campaign now"), exact: true });
        if (!(await reachable(start))) found.push(`${where("review")}: "Send campaign now" is out of view`);
        // A notice answers the repeat interval while the dialog stays open: it must leave the controls usable.
        await review.getByLabel(t("Minutes"), { exact: true }).fill("30");
        await review.getByRole("button", { name: t("Save repeat interval"), exact: true }).click();
        await page.locator(".notice").waitFor();
        if (!(await drawnOnTop(page.locator(".notice"))))
          found.push(`${where("review")}: the notice is beneath the dialog`);
        for (const name of ["Send test email", "Schedule campaign", "Send campaign now"]) {
          const button = review.getByRole("button", { name: t(name), exact: true });
          await button.scrollIntoViewIfNeeded();
          if (!(await reachable(button))) found.push(`${where("review")}: "${name}" is covered or out of view`);
        }
        await review.getByRole("button", { name: t("Close"), exact: true }).click();
      } finally {
        await page.close();
      }
    }
    assert.deepEqual(found, []);
  });
}

// The Auto Reply history, the Contact Sync cards and the Email Template's blocks, measured as drawn: the history
// table starts in the window, a status or mode label never breaks inside a word nor an address inside a name, each
// peer card shows its icon whole and its switch inside it, and a block's summary shows whole or cut with an
// ellipsis, its full text as its tooltip.
const autoReplyHistoryProblems = () => {
  const problems = [];
  const firstRow = document.querySelector(".history-table tbody tr");
  if (!firstRow || firstRow.getBoundingClientRect().top >= window.innerHeight) problems.push("the table starts below");
  for (const pill of document.querySelectorAll(".history-table .status-pill, .history-table .history-mode")) {
    // One line box per word at most: a word broken in two takes two.
    const range = document.createRange();
    range.selectNodeContents(pill);
    const lines = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
    // A hyphen may end a line ("Rule- / based").
    const words = pill.textContent.trim().split(/\s+|(?<=-)/).length;
    if (lines > words) problems.push(`"${pill.textContent}" breaks inside a word`);
  }
  // A sender's address goes onto a new line only after its "@" or before a dot.
  for (const sender of document.querySelectorAll(".history-sender")) {
    const text = sender.textContent;
    const walker = document.createTreeWalker(sender, NodeFilter.SHOW_TEXT);
    const tops = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode())
      for (let i = 0; i < node.data.length; i++) {
        const range = document.createRange();
        range.setStart(node, i);
        range.setEnd(node, i + 1);
        tops.push(Math.round(range.getBoundingClientRect().top));
      }
    for (let i = 1; i < text.length; i++)
      if (tops[i] > tops[i - 1] && text[i - 1] !== "@" && text[i] !== ".")
        problems.push(`"${text}" breaks at "${text.slice(i - 3, i)}|${text.slice(i, i + 3)}"`);
  }
  return problems;
};

const contactSyncProblems = () =>
  [...document.querySelectorAll(".contact-sync-peer")].flatMap((card) => {
    const box = card.getBoundingClientRect();
    const icon = card.querySelector(".peer-icon").getBoundingClientRect();
    const toggle = card.querySelector(".switch-input").getBoundingClientRect();
    const name = card.querySelector("strong").textContent;
    const problems = [];
    if (Math.round(icon.width) !== 28 || Math.round(icon.height) !== 28)
      problems.push(`${name}'s icon is ${icon.width}x${icon.height}`);
    if (toggle.left < box.left || toggle.right > box.right || toggle.top < box.top || toggle.bottom > box.bottom)
      problems.push(`${name}'s switch crosses its card`);
    return problems;
  });

const blockSummaryProblems = () =>
  [...document.querySelectorAll(".layout-block-summary")].flatMap((summary) => {
    const cut = summary.scrollWidth > summary.clientWidth + 1;
    const style = getComputedStyle(summary);
    const problems = [];
    if (cut && style.textOverflow !== "ellipsis") problems.push(`"${summary.textContent}" is cut without an ellipsis`);
    if (summary.title !== summary.textContent) problems.push(`"${summary.textContent}" has no full tooltip`);
    const row = summary.closest(".layout-block-row").getBoundingClientRect();
    const drawn = summary.getBoundingClientRect();
    if (drawn.bottom > row.bottom || drawn.right > row.right) problems.push(`"${summary.textContent}" leaves its row`);
    return problems;
  });

test("the Auto Reply history, the Contact Sync cards and the layout blocks fit both sizes in both layouts and themes", async () => {
  const page = await chromium.browser.newPage({ viewport: sizes[0] });
  const found = [];
  try {
    // In English, whichever language the tests before left stored.
    await openWorkspace(page, program.address);
    await callCommand(page, program.token, "set_language", { language: "en" });
    await openWorkspace(page, program.address);
    for (const layout of ["Office", "Classic"])
      for (const theme of ["Light mode", "Dark mode"]) {
        await chooseAppearance(page, layout, theme);
        for (const size of sizes) {
          await page.setViewportSize(size);
          const where = `${layout}/${theme} ${size.width}x${size.height}`;
          await showPage(page, "Auto Reply");
          await page.getByRole("tab", { name: "History", exact: true }).click();
          await page.locator(".history-table tbody tr .status-pill").first().waitFor();
          found.push(...(await page.evaluate(autoReplyHistoryProblems)).map((p) => `${where} history: ${p}`));
          await showPage(page, "Settings");
          await page.locator(".settings-navigation").getByRole("tab", { name: "Contact Sync", exact: true }).click();
          await page.locator(".contact-sync-peer").first().waitFor();
          found.push(...(await page.evaluate(contactSyncProblems)).map((p) => `${where} contact sync: ${p}`));
          await showPage(page, "Email Template");
          await page.getByRole("tab", { name: "Layout editor", exact: true }).click();
          await page.locator(".layout-block-summary").first().waitFor();
          found.push(...(await page.evaluate(blockSummaryProblems)).map((p) => `${where} blocks: ${p}`));
        }
      }
  } finally {
    await page.close();
  }
  assert.deepEqual(found, []);
});

test("the history shows the details that the engine stored in English in the display language", async () => {
  const page = await chromium.browser.newPage({ viewport: sizes[1] });
  try {
    for (const language of ["ms-MY", "zh-CN"]) {
      const words = dictionary(language);
      await openWorkspace(page, program.address);
      await callCommand(page, program.token, "set_language", { language });
      await openWorkspace(page, program.address);
      await showPage(page, "Auto Reply", (key) => words[key]);
      await page.getByRole("tab", { name: words["History"], exact: true }).click();
      const details = page.locator(".history-table .history-detail");
      await details.first().waitFor();
      const fill = (key, detail) => words[key].replace("{{detail}}", detail);
      assert.deepEqual(
        (await details.allTextContents()).sort(),
        [
          `${words["The auto reply stopped unexpectedly."]} ${words["Retry limit reached after {{count}} attempts."].replace("{{count}}", "3")}`,
          words["Automated, security, or marketing subject"],
          fill(
            "Rule-based reply sent. {{detail}}",
            fill("Local record warning: {{detail}}", words["Unsubscribe request"]),
          ),
          words["Rule-based reply sent"],
        ].sort(),
      );
      // The status labels of the rows are the dictionary's too, whole.
      assert.ok((await page.locator(".history-table .status-pill").allTextContents()).includes(words["Skipped"]));
    }
  } finally {
    await page.close();
  }
});
