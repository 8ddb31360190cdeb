// The Auto Reply page's rule builder against the real program: a rule with two conditions and two languages,
// an attachment selected at once and stored with the rule, the in-page tester naming a rule that answers first,
// the default language passing on, a deleted attachment that leaves the draft unchanged, the question before
// leaving the tab with unsaved changes, and the rule's deletion.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { callCommand, launchBrowser, openWorkspace, showPage, startSeededProgram } from "./harness.mjs";

let program;
let chromium;
let page;
let files;

const fixture = `
INSERT INTO auto_reply_rules (id, name, priority, conditions_json, translations_json) VALUES
       (1, 'Catch-all greetings', 1, '[{"field":"subject","operator":"contains","value":"hello"}]',
        '{"en":{"subject":"","body":"Hi!"}}');
`;

before(async () => {
  files = mkdtempSync(path.join(tmpdir(), "quillstone-rule-files-"));
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await openWorkspace(page, program.address);
  await showPage(page, "Auto Reply");
  await page.getByRole("tab", { name: "Rule builder", exact: true }).click();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

const button = (name, within = page) => within.getByRole("button", { name, exact: true });
const field = (label, within = page) => within.getByLabel(label, { exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).first();
const unsaved = () => page.locator(".rule-footer").getByText("Unsaved changes");
const languageTab = (code) => page.locator(`.rule-language-tab[data-language="${code}"]`);
const stored = async () =>
  (await callCommand(page, program.token, "list_auto_reply_rules")).find((r) => r.name === "Greeting reply");

// Answers the page's own question or open dialog.
async function answerQuestion(text, ok) {
  const dialog = page.getByRole("dialog", { name: "Message" });
  await dialog.getByText(text).waitFor();
  await button(ok ? "OK" : "Cancel", dialog).click();
  await dialog.waitFor({ state: "detached" });
}
async function answerPathDialog(file) {
  const dialog = page.getByRole("dialog", { name: "Open file" });
  await dialog.getByRole("textbox").fill(file);
  await button("Open", dialog).click();
  await dialog.waitFor({ state: "detached" });
}

test("a rule with two conditions and two languages is saved", async () => {
  await field("Rule name").fill("Greeting reply");
  await field("Priority").fill("20");
  await button("Add condition").click();
  const conditions = page.locator(".rule-condition");
  await field("Value to match", conditions.nth(0)).fill("hello");
  await field("Condition field", conditions.nth(1)).selectOption("domain");
  await field("Condition operator", conditions.nth(1)).selectOption("equals");
  await field("Value to match", conditions.nth(1)).fill("example.com");
  await field("Reply message").fill("Hello there!");
  await field("Language to add").fill("FR");
  await field("Language to add").press("Enter");
  await languageTab("fr").and(page.locator(".is-active")).waitFor();
  await field("Reply message").fill("Bonjour !");
  await unsaved().waitFor();
  await button("Save rule").click();
  await notice("Auto-reply rule saved.").waitFor();
  await page.getByRole("heading", { name: "Edit rule" }).waitFor();
  assert.equal(await unsaved().count(), 0);
  const rule = await stored();
  assert.equal(rule.priority, 20);
  assert.deepEqual(
    rule.conditions.map((c) => [c.field, c.operator, c.value]),
    [
      ["subject", "contains", "hello"],
      ["domain", "equals", "example.com"],
    ],
  );
  assert.deepEqual(Object.keys(rule.translations).sort(), ["en", "fr"]);
});

test("an added attachment is selected at once and stored with the next save", async () => {
  const leaflet = path.join(files, "leaflet.pdf");
  writeFileSync(leaflet, "%PDF-1.4 leaflet");
  await button("Add attachment").click();
  await answerPathDialog(leaflet);
  await notice("Attachment added and selected. Save the rule to apply it.").waitFor();
  await page.getByRole("checkbox", { name: "leaflet.pdf" }).and(page.locator(":checked")).waitFor();
  await unsaved().waitFor();
  assert.deepEqual((await stored()).attachmentResourceIds, []);
  await button("Save rule").click();
  await notice("Auto-reply rule saved.").waitFor();
  assert.equal(await unsaved().count(), 0);
  assert.equal((await stored()).attachmentResourceIds.length, 1);
});

test("the tester names the rule that answers first and warns about it", async () => {
  await page.getByText("Test rule without sending").click();
  await field("Sender email").fill("ann@example.com");
  await field("Subject").fill("Hello   team");
  await button("Run test").click();
  const result = page.locator(".rule-test-result");
  await result.getByText("This rule matches the sample message.").waitFor();
  const text = (await result.innerText()).replace(/\s+/g, " ");
  assert.match(text, /✓ Condition 1 ✓ Condition 2/);
  assert.match(text, /Winning rule: Catch-all greetings · Priority 1/);
  assert.match(text, /This rule would not reply because a higher-priority rule matches first\./);
  assert.match(text, /Selected reply language: en Re: Hello team Hello there!/);
});

test("removing the default language makes the first remaining one the default", async () => {
  await languageTab("en").click();
  await button("Remove language").click();
  await answerQuestion("Remove English from this rule?", true);
  assert.equal(await field("Default reply language").inputValue(), "fr");
  assert.equal(await languageTab("en").count(), 0);
  await button("Save rule").click();
  await notice("Auto-reply rule saved.").waitFor();
  assert.equal((await stored()).defaultLanguage, "fr");
});

test("deleting a selected attachment of an unchanged rule leaves no unsaved changes", async () => {
  await button("Delete attachment").click();
  await answerQuestion(
    "This attachment is included in the reply. Remove it from the rule and delete the managed copy?",
    true,
  );
  await notice("Managed attachment deleted.").waitFor();
  await page.getByText("No reply attachments added.").waitFor();
  assert.equal(await unsaved().count(), 0);
  const rule = await stored();
  assert.deepEqual([rule.attachmentResourceIds, rule.resources], [[], []]);
});

test("leaving the tab with unsaved changes asks first, and the rule is deleted", async () => {
  await field("Rule name").fill("Greeting reply, edited");
  await page.getByRole("tab", { name: "History", exact: true }).click();
  await answerQuestion("Discard unsaved rule changes?", false);
  assert.equal(await page.getByRole("tab", { name: "Rule builder" }).getAttribute("aria-selected"), "true");
  await page.getByRole("tab", { name: "History", exact: true }).click();
  await answerQuestion("Discard unsaved rule changes?", true);
  await page.getByRole("heading", { name: "Auto-reply history" }).waitFor();
  await page.getByRole("tab", { name: "Rule builder", exact: true }).click();
  await page.getByRole("heading", { name: "Create rule" }).waitFor();

  await page.locator(".rule-card", { hasText: "Greeting reply" }).click();
  await button("Delete rule").click();
  await answerQuestion("Delete this auto-reply rule?", true);
  await notice("Auto-reply rule deleted.").waitFor();
  await page.getByRole("heading", { name: "Create rule" }).waitFor();
  assert.equal(await page.locator(".rule-card", { hasText: "Greeting reply" }).count(), 0);
  assert.equal(await stored(), undefined);
});
