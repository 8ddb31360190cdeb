// The Email Template page against the real program: a template is built from layout blocks, saved, exported to
// a file and then chosen in the campaign editor; an HTML block's scripts and event handlers never run, neither in
// the preview nor in the visual editor; and the filled page passes axe-core in both layouts and both themes.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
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
  startProgram,
} from "./harness.mjs";

let program;
let chromium;
let page;

before(async () => {
  program = await startProgram();
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const button = (name) => page.getByRole("button", { name, exact: true });
const workspace = () => page.locator(".template-workspace");
const field = (label) => workspace().getByLabel(label, { exact: true });
const structure = () => page.locator(".layout-block-row");
const tab = (name) => page.getByRole("tab", { name, exact: true });

const ipc = (name, args) => callCommand(page, program.token, name, args);

async function newTemplate() {
  await button("New template").click();
  await workspace().getByRole("heading", { name: "Create email template" }).waitFor();
  assert.equal(await field("Template name").inputValue(), "");
}

test("a template built from blocks is saved, exported to a file and used in a campaign", async () => {
  await showPage(page, "Email Template");
  // The starter templates are listed, yet the page opens on a new one.
  assert.ok((await page.locator(".template-entry").count()) > 0);
  await workspace().getByRole("heading", { name: "Create email template" }).waitFor();
  assert.equal(await structure().count(), 1);

  await field("Template name").fill("Offer: A/B?");
  await button("Heading").click();
  await field("Content").fill("Spring <sale> for {{first_name}}");
  await button("Button").click();
  await field("Content").fill("Shop now");
  await field("Link URL").fill("https://shop.example/spring");
  await page.locator(".layout-count", { hasText: /^3 blocks$/ }).waitFor();
  await button("Save template").click();
  await button("Update template").waitFor();
  await workspace().getByRole("heading", { name: "Edit email template" }).waitFor();
  const entry = page.locator(".template-entry.is-active");
  await entry.filter({ hasText: "Offer: A/B?" }).waitFor();

  const stored = (await ipc("list_html_templates")).find((t) => t.name === "Offer: A/B?");
  assert.equal(stored.templateFormat, "html");
  assert.match(stored.htmlContent, /^<!doctype html>/);
  assert.match(stored.htmlContent, /<h1 style="[^"]*">Spring &lt;sale&gt; for \{\{first_name\}\}<\/h1>/);
  assert.match(stored.htmlContent, /<a href="https:\/\/shop\.example\/spring" [^>]*>Shop now<\/a>/);

  // Without a native window the page asks for the path itself, suggesting a name without the unsafe characters.
  await button("Export HTML").click();
  const save = page.getByRole("dialog", { name: "Save file" });
  assert.equal(
    await save.getByRole("textbox").inputValue(),
    path.join(path.dirname(program.databasePath), "exports", "Offer- A-B-.html"),
  );
  const target = path.join(program.home, "Offer- A-B-.html");
  await save.getByRole("textbox").fill(target);
  await save.getByRole("button", { name: "Save", exact: true }).click();
  const written = await eventually(() => existsSync(target) && readFileSync(target, "utf8"));
  assert.equal(written, stored.htmlContent);

  // The campaign editor lists the new template and takes its content.
  await showPage(page, "Campaigns");
  await button("New campaign").click();
  const dialog = page.getByRole("dialog");
  await dialog.getByRole("heading", { name: "Build a campaign" }).waitFor();
  await dialog.getByRole("tab", { name: "Email template", exact: true }).click();
  await dialog.getByLabel("Select saved email template").selectOption({ label: "Offer: A/B? · HTML" });
  const canvas = dialog.locator(".editor-canvas");
  await canvas.getByText("Spring <sale> for {{first_name}}").waitFor();
  await canvas.getByRole("link", { name: "Shop now" }).waitFor();
  await dialog.getByRole("button", { name: "Close", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
});

test("a template is deleted only once the confirmation is answered, and the page starts over", async () => {
  await showPage(page, "Email Template");
  const entry = page.locator(".template-entry").filter({ hasText: "Offer: A/B?" });
  await entry.click();
  await workspace().getByRole("heading", { name: "Edit email template" }).waitFor();
  const confirm = page.getByRole("dialog", { name: "Message" });
  await button("Delete template").click();
  assert.equal(await confirm.locator(".modal-message").innerText(), "Delete email template “Offer: A/B?”?");
  await confirm.getByRole("button", { name: "Cancel", exact: true }).click();
  await confirm.waitFor({ state: "detached" });
  assert.equal(await field("Template name").inputValue(), "Offer: A/B?");

  await button("Delete template").click();
  await confirm.getByRole("button", { name: "OK", exact: true }).click();
  await entry.waitFor({ state: "detached" });
  await workspace().getByRole("heading", { name: "Create email template" }).waitFor();
  assert.equal(await field("Template name").inputValue(), "");
  assert.equal((await ipc("list_html_templates")).filter((t) => t.name === "Offer: A/B?").length, 0);
});

test("an HTML block's scripts and event handlers run neither in the preview nor in the visual editor", async () => {
  await showPage(page, "Email Template");
  await newTemplate();
  await button("HTML").click();
  const hostile =
    '<p id="shown">Shown</p><script>window.ran = "script"; document.body.dataset.ran = "script"</script>' +
    '<img id="broken" src="data:image/png;base64,AAAA" onerror="window.ran = \'handler\'; ' +
    "document.body.dataset.ran = 'handler'\">";
  await field("HTML").fill(hostile);
  // In the block list the markup is text.
  await structure().nth(1).getByText('<p id="shown">Shown</p><script>', { exact: false }).waitFor();

  await tab("Preview").click();
  const frame = page.frameLocator('iframe[title="HTML template preview"]');
  await frame.locator("#shown").waitFor();
  assert.equal(await page.locator('iframe[title="HTML template preview"]').getAttribute("sandbox"), "");
  // The broken image has failed to load by the time it reports itself complete; its handler would have run then.
  await eventually(() => frame.locator("#broken").evaluate((image) => image.complete));
  assert.equal(await frame.locator("body").getAttribute("data-ran"), null);

  await tab("Visual & HTML").click();
  const canvas = page.locator(".template-workspace .editor-canvas");
  await canvas.getByText("Shown").waitFor();
  assert.equal(await canvas.locator("script").count(), 0);
  assert.equal(await canvas.locator("[onerror]").count(), 0);
  assert.equal(await page.evaluate(() => window.ran ?? null), null);
  assert.equal(await page.evaluate(() => document.body.dataset.ran ?? null), null);
});

test("a variable chosen on the layout tab is inserted in the visual editor, and the layout takes the new body", async () => {
  await showPage(page, "Email Template");
  await newTemplate();
  await button("Divider").click();
  await page.locator(".layout-count", { hasText: /^2 blocks$/ }).waitFor();
  await button("{{company}}").click();
  await page.locator("[role=tab][aria-selected=true]", { hasText: "Visual & HTML" }).waitFor();
  await page.locator(".template-workspace .editor-canvas").getByText("{{company}}").waitFor();
  await tab("Layout editor").click();
  await page.locator(".layout-count", { hasText: /^1 block$/ }).waitFor();
  await structure().first().getByText("Custom HTML").waitFor();
});

test("the filled page passes axe-core in both layouts and both themes", async () => {
  const found = [];
  for (const [layout, theme] of [
    ["Office", "Light mode"],
    ["Office", "Dark mode"],
    ["Classic", "Dark mode"],
    ["Classic", "Light mode"],
  ]) {
    await chooseAppearance(page, layout, theme);
    await showPage(page, "Email Template");
    await button("Image").click();
    await field("Image URL").waitFor();
    found.push(...(await axeViolations(page)).map((v) => `layout ${layout}/${theme}: ${v.rule} ${v.target}`));
    await tab("Preview").click();
    await page.locator('iframe[title="HTML template preview"]').waitFor();
    found.push(...(await axeViolations(page)).map((v) => `preview ${layout}/${theme}: ${v.rule} ${v.target}`));
  }
  assert.deepEqual(found, []);
});
