// The Auto Reply page against the real program in a time zone east of UTC: agents created, edited and given
// files, a folder imported through the page's own dialog, AI assignments with their order and a disabled agent's
// mark, the AI dry run, and the history filters with a row written just before midnight UTC.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { callCommand, launchBrowser, openWorkspace, showPage, startSeededProgram } from "./harness.mjs";

let program;
let chromium;
let context;
let page;
let files;

const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Support desk', '127.0.0.1', 2525, 'starttls', 'one', 'support@example.test', 'support@example.test', 1),
       (2, 'Sales line', '127.0.0.1', 2525, 'starttls', 'two', 'sales@example.test', 'sales@example.test', 1);
INSERT INTO imap_accounts (smtp_account_id, host, username, sort_order) VALUES (1, '127.0.0.1', 'one', 1),
       (2, '127.0.0.1', 'two', 2);
INSERT INTO auto_reply_agents (id, name, description, prompt) VALUES
       (1, 'Billing helper', 'invoice payment', 'Answer billing questions.'),
       (2, 'Setup helper', 'setup install', 'Answer setup questions.');
INSERT INTO auto_reply_rules (id, name, priority, translations_json) VALUES
       (1, 'Holiday notice', 10, '{"en":{"subject":"","body":"We are away."}}');
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES (1, 1, 1, 'x'), (2, 1, 2, 'x'),
       (3, 2, 3, 'x');
INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, agent_id, rule_id, sender_email, subject,
                                action, status, detail, created_at) VALUES
       (1, 1, 'ai', 1, NULL, 'ann@example.com', 'INVOICE 42', 'reply', 'sent', '', '2026-03-01 23:30:00'),
       (2, 1, 'rule', NULL, 1, 'bob@example.com', 'Holiday?', 'reply', 'sent_with_warning', 'Note not written',
        '2026-03-01 10:00:00'),
       (3, 2, 'off_hours', NULL, NULL, 'cy@example.com', 'Late question', 'skip', 'skipped', 'Automated sender',
        '2026-03-02 09:00:00');
`;

before(async () => {
  files = mkdtempSync(path.join(tmpdir(), "quillstone-agent-files-"));
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  // UTC+9 without summer time: 23:30 UTC is 08:30 the next morning.
  context = await chromium.browser.newContext({ viewport: { width: 1400, height: 1000 }, timezoneId: "Asia/Tokyo" });
  page = await context.newPage();
  await openWorkspace(page, program.address);
  await showPage(page, "Auto Reply");
});

after(async () => {
  await context?.close();
  await chromium?.close();
  await program?.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

const button = (name, within = page) => within.getByRole("button", { name, exact: true });
const field = (label, within = page) => within.getByLabel(label, { exact: true });
const tab = (name) => page.getByRole("tab", { name, exact: true });
const agentCard = (name) => page.locator(".agent-card", { hasText: name });
const assignmentCard = (name) => page.locator(".assignment-card", { hasText: name });
const notice = (text) => page.locator(".notice", { hasText: text }).first();

// Answers the page's own open dialog with `path`.
async function answerPathDialog(path) {
  const dialog = page.getByRole("dialog", { name: "Open file" });
  await dialog.getByRole("textbox").fill(path);
  await button("Open", dialog).click();
  await dialog.waitFor({ state: "detached" });
}

test("an agent is created, edited and given a knowledge file and an attachment", async () => {
  // No account answers with AI yet: the dry run shows only its warning.
  await page.getByText("Enable an AI account assignment before running this test.").waitFor();
  assert.equal(await button("Run dry test").count(), 0);
  await field("Agent name").fill("Returns desk");
  await field("Agent prompt").fill("Handle returns politely.");
  await button("Save agent").click();
  await notice("AI agent saved.").waitFor();
  await agentCard("Returns desk").click();
  await page.getByRole("heading", { name: "Edit AI agent" }).waitFor();
  await field("Description and routing keywords").fill("returns refund exchange");
  await button("Save agent").click();
  await agentCard("returns refund exchange").waitFor();

  writeFileSync(path.join(files, "policy.md"), "Returns within 30 days.");
  writeFileSync(path.join(files, "label.pdf"), "%PDF-1.4 label");
  await agentCard("Returns desk").click();
  await button("Knowledge").click();
  await answerPathDialog(path.join(files, "policy.md"));
  await notice("Managed resource added.").waitFor();
  await button("Attachment").click();
  await answerPathDialog(path.join(files, "label.pdf"));
  const rows = page.locator(".resource-row");
  await rows.nth(1).waitFor();
  assert.deepEqual(await rows.allInnerTexts().then((t) => t.map((r) => r.replace(/\s+/g, " ").trim())), [
    "label.pdf Attachment · 1 KB",
    "policy.md Knowledge · 1 KB",
  ]);
  await agentCard("Returns desk").getByText("2 managed resources").waitFor();
});

test("a folder picked in the page's own dialog becomes an agent with its files", async () => {
  const folder = path.join(files, "support-bot");
  mkdirSync(path.join(folder, "attachments"), { recursive: true });
  writeFileSync(path.join(folder, "agent.md"), "\n  Help customers set up their mailboxes.  \n");
  writeFileSync(path.join(folder, "faq.md"), "Opening hours: 9 to 5");
  writeFileSync(path.join(folder, "attachments", "guide.pdf"), "%PDF-1.4 guide");
  writeFileSync(path.join(folder, ".env.local"), "TOKEN=abc");
  await button("Import folder").click();
  await answerPathDialog(folder);
  await notice("Agent folder imported.").waitFor();
  const card = agentCard("support-bot");
  await card.waitFor();
  assert.match(
    (await card.innerText()).replace(/\s+/g, " "),
    /support-bot Imported from an agent folder 2 managed resources/,
  );
  await card.click();
  assert.equal(await field("Agent prompt").inputValue(), "Help customers set up their mailboxes.");
});

test("an AI assignment keeps its order, marks a disabled agent and switches modes", async () => {
  await tab("Account assignments").click();
  const card = assignmentCard("Support desk");
  await field("Auto-reply mode", card).selectOption("ai");
  await card.getByText("Select at least one enabled AI agent.").waitFor();
  await card.getByRole("button", { name: "Assigned AI agents" }).click();
  await card.getByRole("checkbox", { name: "Setup helper" }).check();
  await card.getByRole("checkbox", { name: "Billing helper" }).check();
  await page.locator(".hero-strip").click();
  const chosen = async () =>
    (await card.locator(".chosen-worker").allInnerTexts()).map((text) => text.replace(/\s+/g, " ").trim());
  assert.deepEqual(await chosen(), ["1. Setup helper Fallback agent", "2. Billing helper"]);
  await card.locator(".chosen-worker").nth(1).getByRole("button", { name: "Move up" }).click();
  assert.deepEqual(await chosen(), ["1. Billing helper Fallback agent", "2. Setup helper"]);
  await button("Save assignment", card).click();
  await notice("Account auto-reply assignment saved.").waitFor();
  const stored = async () =>
    (await callCommand(page, program.token, "list_auto_reply_assignments")).find((a) => a.smtpAccountId === 1);
  assert.deepEqual((await stored()).agentIds, [1, 2]);

  // The billing agent is switched off: it stays chosen, marked, and the save says why it is refused.
  await tab("AI agents").click();
  await agentCard("Billing helper").click();
  await page.getByRole("switch", { name: /Agent enabled/ }).uncheck();
  await button("Save agent").click();
  await notice("AI agent saved.").waitFor();
  await tab("Account assignments").click();
  const marked = card.locator(".chosen-worker", { hasText: "Billing helper" });
  await marked.getByText("Disabled", { exact: true }).waitFor();
  assert.equal(await card.getByRole("button", { name: "Assigned AI agents" }).innerText(), "Setup helper");
  await button("Save assignment", card).click();
  await notice("One or more selected auto-reply workers are disabled or unavailable.").waitFor();
  await button("Remove", marked).click();
  await button("Save assignment", card).click();
  await notice("Account auto-reply assignment saved.").waitFor();
  assert.deepEqual((await stored()).agentIds, [2]);

  await field("Auto-reply mode", card).selectOption("rule");
  await card.getByRole("button", { name: "Assigned rules · evaluated by priority" }).click();
  await card.getByRole("checkbox", { name: /Holiday notice/ }).check();
  await button("Save assignment", card).click();
  await notice("Account auto-reply assignment saved.").waitFor();
  assert.deepEqual(await stored().then((a) => [a.mode, a.enabled, a.agentIds, a.ruleIds]), ["rule", true, [], [1]]);
  await field("Auto-reply mode", card).selectOption("off");
  await button("Save assignment", card).click();
  await notice("Account auto-reply assignment saved.").waitFor();
  assert.deepEqual(await stored().then((a) => [a.mode, a.enabled, a.agentIds, a.ruleIds]), ["off", false, [], []]);
});

test("the dry run names the agent that would answer, without a provider or a send", async () => {
  await tab("Account assignments").click();
  const card = assignmentCard("Sales line");
  await field("Auto-reply mode", card).selectOption("ai");
  await card.getByRole("button", { name: "Assigned AI agents" }).click();
  await card.getByRole("checkbox", { name: "Setup helper" }).check();
  await page.locator(".hero-strip").click();
  await button("Save assignment", card).click();
  await notice("Account auto-reply assignment saved.").waitFor();

  await tab("AI agents").click();
  const panel = page.locator(".dry-run-panel");
  await field("Receive account", panel).selectOption({ label: "Sales line · sales@example.test" });
  await field("Sample sender", panel).fill("dana@example.com");
  await field("Sample subject", panel).fill("Install question");
  await field("Sample message", panel).fill("How do I finish the setup and install?");
  await button("Run dry test", panel).click();
  const result = panel.getByRole("status");
  await result.getByText("Deterministic checks passed. No provider was called and no email was sent.").waitFor();
  assert.equal(await result.locator(".dry-run-agent").innerText(), "Setup helper");
  assert.match(await result.innerText(), /Ready/);
});

test("the history filters by text, account, status and local dates", async () => {
  await tab("History").click();
  const subjects = () => page.locator(".history-table tbody tr td:nth-child(5)").allInnerTexts();
  const counters = () => page.locator(".history-counter .counter-value").allInnerTexts();
  assert.deepEqual(await subjects(), ["Late question", "Holiday?", "INVOICE 42"]);
  // 23:30 UTC on 1 March is the morning of 2 March here.
  assert.match(await page.locator(".history-table tbody tr").nth(2).locator("td").first().innerText(), /3\/2\/2026/);

  await page.getByPlaceholder("Search sender, subject, worker, or detail").fill("invoice");
  assert.deepEqual(await subjects(), ["INVOICE 42"]);
  assert.deepEqual(await counters(), ["1", "0", "0", "0"]);
  await page.getByPlaceholder("Search sender, subject, worker, or detail").fill("");
  await field("Account").selectOption("Sales line");
  assert.deepEqual(await subjects(), ["Late question"]);
  await field("Account").selectOption("");
  await field("Status").selectOption("sent_with_warning");
  assert.deepEqual(await subjects(), ["Holiday?"]);
  assert.deepEqual(await counters(), ["1", "1", "0", "0"]);
  await field("Status").selectOption("");

  await field("From date").fill("2026-03-02");
  await field("To date").fill("2026-03-02");
  assert.deepEqual(await subjects(), ["Late question", "INVOICE 42"]);
  await field("From date").fill("2026-03-01");
  await field("To date").fill("2026-03-01");
  assert.deepEqual(await subjects(), ["Holiday?"]);
  await field("Worker").selectOption("Billing helper");
  assert.equal(await page.locator(".history-table .empty-row").innerText(), "No history matches these filters.");
});
