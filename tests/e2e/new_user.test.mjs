// A new user's first walk through the pages, by mouse and by keyboard: the Dashboard while its data is slow or
// fails, the way from an empty Auto Reply assignment list to the receive accounts, controls that cannot act are
// disabled, the AI buttons carry their icon, every tab list is one Tab stop worked with the arrow keys, a
// question that deletes starts on its safe answer, the way from a new campaign without lists or sending accounts
// to the pages that add them, the collapsed Contacts rail, and the day's quota worded alike in both places.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  callCommand,
  dictionary,
  launchBrowser,
  openWorkspace,
  runSql,
  showPage,
  startProgram,
  startSeededProgram,
} from "./harness.mjs";

let program;
let chromium;
let page;
// A program with nothing in it yet, for the first steps of a campaign.
let bare;

// One sending account and one agent, nothing else: no receive account, no contact.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1);
INSERT INTO auto_reply_agents (id, name, description, prompt, enabled) VALUES (1, 'Setup helper', 'setup', 'Help.', 1);
`;

before(async () => {
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1024, height: 700 } });
});

after(async () => {
  await page?.close();
  await chromium?.close();
  await program?.stop();
  await bare?.stop();
});

const button = (name, within = page) => within.getByRole("button", { name, exact: true });
const counters = () => page.locator(".counter-value").allTextContents();

test("the Dashboard is busy until its first answer and keeps a failed read with a way to try again", async () => {
  // The page's first read of the summary is held back, as a slow database would.
  let release;
  const held = new Promise((resolve) => (release = resolve));
  await page.route("**/ipc/dashboard_summary", async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(program.address);
  const gate = page.locator(".agreement-card");
  await gate.waitFor();
  await page.locator(".agreement-content").evaluate((box) => box.scrollTo(0, box.scrollHeight));
  await page.locator(".agreement-card .button.primary").click();
  const busy = page.getByRole("status").filter({ hasText: "Loading your workspace…" });
  await busy.waitFor();
  assert.deepEqual(await counters(), ["—", "—", "—", "—"]);
  release();
  await busy.waitFor({ state: "detached" });
  assert.deepEqual(await counters(), ["0", "1/1", "0", "0"]);

  // A failed read stays on the page after its notice has gone, and the user can try again.
  await page.unroute("**/ipc/dashboard_summary");
  let failing = true;
  await page.route("**/ipc/dashboard_summary", (route) =>
    failing
      ? route.fulfill({
          status: 400,
          contentType: "application/json",
          body: JSON.stringify("Unable to read the dashboard summary: database is locked"),
        })
      : route.continue(),
  );
  await page.reload();
  const failure = page.getByRole("alert").filter({ hasText: "Unable to load your workspace." });
  await failure.waitFor();
  assert.match(await failure.textContent(), /database is locked/);
  await page.locator(".notice").waitFor({ state: "detached", timeout: 15000 });
  assert.equal(await failure.isVisible(), true);
  assert.deepEqual(await counters(), ["—", "—", "—", "—"]);
  failing = false;
  await button("Try again", failure).click();
  await failure.waitFor({ state: "detached" });
  assert.deepEqual(await counters(), ["0", "1/1", "0", "0"]);
  await page.unroute("**/ipc/dashboard_summary");
});

test("with no receive account the assignments tab says what is needed and opens the IMAP tab", async () => {
  await openWorkspace(page, program.address);
  await showPage(page, "Auto Reply");
  await page.getByRole("tab", { name: "Account assignments", exact: true }).click();
  const empty = page.locator(".assignment-empty");
  await empty.getByText("No receive account yet").waitFor();
  assert.match(await empty.textContent(), /IMAP receive account/);
  await button("Add a receive account", empty).click();
  await page.locator(".workspace-heading h1", { hasText: "Accounts" }).waitFor();
  const imap = page.getByRole("tab", { name: /Receive Account \(IMAP\)/ });
  assert.equal(await imap.getAttribute("aria-selected"), "true");
  await page.locator("#accounts-panel-imap").getByRole("button", { name: "Add IMAP account" }).first().waitFor();
  // Opened from the navigation, the page starts on its first tab again.
  await showPage(page, "Dashboard");
  await showPage(page, "Accounts");
  assert.equal(await page.getByRole("tab", { name: /Sending Account \(SMTP\)/ }).getAttribute("aria-selected"), "true");
});

test("controls that cannot act are disabled, and the AI buttons carry the sparkles icon", async () => {
  await showPage(page, "Contacts");
  assert.equal(await page.getByLabel("Select all visible contacts", { exact: true }).isDisabled(), true);

  await showPage(page, "Email Template");
  await page.getByRole("tab", { name: "Layout editor", exact: true }).click();
  const blocks = page.locator(".layout-block-row");
  assert.equal(await blocks.count(), 1);
  assert.equal(await button("Move up").isDisabled(), true);
  assert.equal(await button("Move down").isDisabled(), true);
  await page.locator(".layout-toolbox").getByRole("button", { name: "Text", exact: true }).click();
  // The new last block is selected: it can go up, not down; the first can go down only.
  assert.deepEqual([await button("Move up").isDisabled(), await button("Move down").isDisabled()], [false, true]);
  await blocks.first().click();
  assert.deepEqual([await button("Move up").isDisabled(), await button("Move down").isDisabled()], [true, false]);
  const sparkles = (locator) => locator.locator('svg.icon[data-icon="sparkle"]').count();
  assert.equal(await sparkles(button("Design with AI")), 1);

  await showPage(page, "Campaigns");
  await button("New campaign").first().click();
  const editor = page.getByRole("dialog");
  await editor.getByRole("tab", { name: "HTML message", exact: true }).click();
  assert.equal(await sparkles(editor.locator(".ai-row")), 2);
  await page.keyboard.press("Escape");
  await editor.waitFor({ state: "detached" });
});

// Checks the keyboard of one tab list: a single Tab stop, arrows that move and select, Home and End. Tabs are
// told apart by their place, since a tab's text may gain a count while the test runs.
async function workTabList(list, next, previous) {
  const tabs = list.getByRole("tab");
  const last = (await tabs.count()) - 1;
  const selected = () =>
    tabs.evaluateAll((all) => all.findIndex((tab) => tab.getAttribute("aria-selected") === "true"));
  const focused = () => tabs.evaluateAll((all) => all.indexOf(document.activeElement));
  await list.locator('[role="tab"][aria-selected="true"]').focus();
  const first = await selected();
  await page.keyboard.press(next);
  const second = await selected();
  assert.notEqual(second, first, `${next} selects the next tab`);
  assert.equal(await focused(), second);
  await page.keyboard.press("End");
  assert.equal(await selected(), last);
  await page.keyboard.press(next);
  assert.equal(await selected(), 0, "the arrows wrap round");
  await page.keyboard.press(previous);
  assert.equal(await selected(), last);
  await page.keyboard.press("Home");
  assert.equal(await selected(), 0);
  // One Tab stop: Tab leaves the list, Shift+Tab comes back to the selected tab.
  await page.keyboard.press("Tab");
  assert.equal(await list.evaluate((element) => element.contains(document.activeElement)), false);
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(), 0);
  assert.equal(await tabs.evaluateAll((all) => all.filter((tab) => tab.tabIndex === 0).length), 1);
}

test("every tab list is one Tab stop worked with the arrow keys, Home and End", async () => {
  await showPage(page, "Auto Reply");
  await workTabList(page.getByRole("tablist", { name: "Auto Reply" }), "ArrowRight", "ArrowLeft");
  await showPage(page, "Accounts");
  await workTabList(page.getByRole("tablist", { name: "Account kinds" }), "ArrowRight", "ArrowLeft");
  await showPage(page, "Settings");
  await workTabList(page.getByRole("tablist", { name: "Settings" }), "ArrowDown", "ArrowUp");
  await showPage(page, "Email Template");
  await workTabList(page.getByRole("tablist", { name: "Template editor mode" }), "ArrowRight", "ArrowLeft");
});

test("a question that deletes starts on Cancel, so Enter keeps what it would delete", async () => {
  await showPage(page, "Auto Reply");
  await page.locator(".agent-card", { hasText: "Setup helper" }).click();
  await button("Delete agent").click();
  const question = page.getByRole("dialog", { name: "Message" });
  await question.getByText("Delete this AI agent?").waitFor();
  assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), "Cancel");
  await page.keyboard.press("Enter");
  await question.waitFor({ state: "detached" });
  await page.locator(".agent-card", { hasText: "Setup helper" }).waitFor();
  // Asked again and answered OK, it deletes.
  await button("Delete agent").click();
  await button("OK", question).click();
  await page.locator(".agent-card", { hasText: "Setup helper" }).waitFor({ state: "detached" });
});

test("a new campaign without lists or sending accounts says what is missing and leads to where each is added", async () => {
  bare = await startProgram();
  await openWorkspace(page, bare.address);
  const editor = page.getByRole("dialog");
  const openEditor = async () => {
    await showPage(page, "Campaigns");
    await button("New campaign").first().click();
    await editor.getByRole("heading", { name: "Build a campaign" }).waitFor();
  };
  await openEditor();
  const lists = editor.locator(".editor-lists");
  await lists.getByText("No email lists available.").waitFor();
  assert.match(await lists.textContent(), /Create a list on the Contacts page/);
  await button("Create list", lists).click();
  await page.locator(".workspace-heading h1", { hasText: "Contacts" }).waitFor();
  assert.equal(await editor.count(), 0);

  await openEditor();
  const rotation = editor.locator(".editor-section", { hasText: "SMTP rotation" });
  assert.match(await rotation.textContent(), /No sending accounts available.*Add one on the Accounts page/);
  await button("Add SMTP account", rotation).click();
  await page.locator(".workspace-heading h1", { hasText: "Accounts" }).waitFor();
  assert.equal(await page.getByRole("tab", { name: /Sending Account \(SMTP\)/ }).getAttribute("aria-selected"), "true");
  assert.equal(await editor.count(), 0);
});

// At 1024 pixels the Contacts rail starts collapsed; each count keeps its name in view. The day's use of a sending
// account reads on the Accounts page as the campaign editor words it.
test("the collapsed list rail names each count, and the day's quota reads alike on Accounts and in the editor", async () => {
  await callCommand(page, bare.token, "create_email_list", { input: { name: "Newsletter", purpose: "" } });
  runSql(
    bare.databasePath,
    `INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                                is_verified, default_limit)
     VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1, 500);
     INSERT INTO smtp_usage_events (smtp_account_id, usage_type)
     VALUES (1, 'test'), (1, 'test'), (1, 'test'), (1, 'test'), (1, 'test');`,
  );
  const quota = { en: ["5 / 500 today", "5/500 used today"], "zh-CN": ["今日已用 5/500", "今日已用 5/500"] };
  const found = {};
  for (const language of ["en", "zh-CN"]) {
    const t = (key) => dictionary(language)[key];
    await callCommand(page, bare.token, "set_language", { language });
    await openWorkspace(page, bare.address);
    await showPage(page, "Contacts", t);
    const rail = page.locator(".list-rail");
    assert.equal(
      await rail.getByRole("button", { name: t("Expand email lists") }).getAttribute("aria-expanded"),
      "false",
    );
    // Drawn as text: a name only named to assistive technology is a box of one pixel.
    const names = await rail.locator(".list-entry").evaluateAll((entries) =>
      entries.map((entry) => {
        const name = entry.querySelector(".list-entry-name");
        const box = name.getBoundingClientRect();
        return [name.textContent, box.width > 24 && box.height > 8];
      }),
    );
    assert.deepEqual(names, [
      [t("All contacts"), true],
      ["Newsletter", true],
    ]);

    await showPage(page, "Accounts", t);
    const onAccounts = await page.locator(".usage-count").first().textContent();
    await showPage(page, "Campaigns", t);
    await button(t("New campaign")).first().click();
    const inEditor = await page.getByRole("dialog").locator(".rotation-row .cell-sub").textContent();
    await page.keyboard.press("Escape");
    found[language] = [onAccounts.trim(), inEditor.trim()];
  }
  assert.deepEqual(found, quota);
  await callCommand(page, bare.token, "set_language", { language: "en" });
});
