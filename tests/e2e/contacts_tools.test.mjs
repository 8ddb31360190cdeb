// The contact tools against the real program: custom fields ("Variables") reach the contact dialog and the
// columns; suppressions are added by hand and from a file, exported, and released from the contacts page; contacts
// and the template are exported; generated addresses join a list; contacts move to a list by menu and by dragging.
// The filled screens pass axe-core in both layouts and both themes.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { chooseAppearance, launchBrowser, openWorkspace, axeViolations, showPage, startProgram } from "./harness.mjs";

let program;
let chromium;
let page;

const dialog = () => page.getByRole("dialog").first();
const field = (label) => dialog().getByLabel(label, { exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const button = (name) => page.getByRole("button", { name, exact: true });
const rows = () => page.locator(".contact-row");
const row = (text) => rows().filter({ hasText: text });
const railEntry = (name) => page.locator(".list-entry", { hasText: name });

// The page's own save dialog (there is no native window here) answered with a path in the test's home.
async function saveAs(name) {
  const target = path.join(program.home, name);
  const save = page.getByRole("dialog", { name: "Save file" });
  await save.getByRole("textbox").fill(target);
  await save.getByRole("button", { name: "Save", exact: true }).click();
  return target;
}

async function addContact(first, last, email) {
  await button("Add contact").click();
  await field("First Name *").fill(first);
  await field("Last Name *").fill(last);
  await field("Email *").fill(email);
  await dialog().getByRole("button", { name: "Add contact" }).click();
  await notice("Contact saved.");
}

async function newList(name) {
  await button("New list").click();
  await field("List name").fill(name);
  await button("Create list").click();
  await notice("Email list created.");
  await railEntry(name).waitFor();
}

before(async () => {
  program = await startProgram();
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await openWorkspace(page, program.address);
  // Saving would otherwise look every address's domain up in DNS, which this machine cannot answer.
  await showPage(page, "Settings");
  await page.getByRole("switch", { name: /Verify before import/ }).uncheck();
  await button("Save settings").click();
  await notice("Settings saved.");
  await showPage(page, "Contacts");
  await newList("Newsletter");
  await newList("Launch");
  await railEntry("Newsletter").click();
  await addContact("Ann", "Lee", "ann@example.com");
  await addContact("Budi", "Santoso", "budi@example.com");
  await railEntry("All contacts").click();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

test("a custom field is defined, refused with a bad key, and shows in the contact dialog and the columns", async () => {
  await showPage(page, "Contacts");
  await button("Manage Variable").click();
  await dialog().getByText("No active custom Variables.").waitFor();

  // A label that begins with a digit gives a key the program refuses; the form keeps what was typed.
  await field("Variable Label *").fill("2024 Budget");
  assert.equal(await field("Variable Key *").inputValue(), "2024_budget");
  await button("Save Variable").click();
  await notice(
    "Operation failed: Field keys must start with a letter and contain only letters, numbers, or underscores.",
  );
  assert.equal(await field("Variable Label *").inputValue(), "2024 Budget");

  await field("Variable Label *").fill("Customer Tier");
  assert.equal(await field("Variable Key *").inputValue(), "customer_tier");
  await field("Variable Type *").selectOption("single_select");
  await dialog().getByLabel("Choice 1").fill("Gold");
  await button("Add choice").click();
  await dialog().getByLabel("Choice 2").fill("Silver");
  await button("Save Variable").click();
  await dialog().locator(".variable-entry", { hasText: "customer_tier · Single select" }).waitFor();
  assert.equal(await dialog().getByRole("heading", { name: "Add custom Variable" }).count(), 1);
  await dialog().getByRole("button", { name: "Close" }).click();

  await row("ann@example.com").getByRole("button", { name: "Edit contact" }).click();
  await dialog()
    .getByRole("button", { name: /More fields/ })
    .click();
  await dialog().getByLabel("Customer Tier").selectOption("Gold");
  await button("Save changes").click();
  await notice("Contact saved.");
  await button("Columns").click();
  const chooser = page.getByRole("group", { name: "Table columns" });
  await chooser.locator(".check-row", { hasText: "Custom" }).getByRole("checkbox").check();
  await button("Columns").click();
  await page.locator(".contacts-table th", { hasText: "Customer Tier" }).waitFor();
  assert.match(await row("ann@example.com").innerText(), /Gold/);
});

test("suppressions are added, imported for a list, exported, and released from the contacts page", async () => {
  await showPage(page, "Suppression Contact");
  const address = page.getByRole("textbox", { name: "Email address" });
  await address.fill("   ");
  assert.equal(await button("Add suppression").isDisabled(), true);
  await address.fill("not-an-address");
  await button("Add suppression").click();
  await notice("Operation failed: Enter a valid email address to suppress.");
  assert.equal(await address.inputValue(), "not-an-address");

  await address.fill("Ann@Example.com");
  await page.getByRole("combobox", { name: "Contact list", exact: true }).selectOption({ label: "Launch" });
  await page.getByRole("textbox", { name: "Reason (optional)" }).fill("Asked by phone");
  await button("Add suppression").click();
  await notice("Address added to suppression contacts.");
  assert.equal(await address.inputValue(), "");

  // The file goes to the add form's list (Newsletter), whatever the table's filter shows.
  await page.getByRole("combobox", { name: "Contact list", exact: true }).selectOption({ label: "Newsletter" });
  await page.getByRole("combobox", { name: "Filter by contact list" }).selectOption({ label: "Global only" });
  const file = path.join(program.home, "blocked.txt");
  writeFileSync(file, "ann@example.com\ncarol@example.net\n");
  await page.locator('.suppression-toolbar input[type="file"]').setInputFiles(file);
  await notice("Suppression contacts imported.");
  await page.getByText("No suppression contacts match these filters.").waitFor();
  await page.getByText("3 suppressed").waitFor();
  await page.getByRole("combobox", { name: "Filter by contact list" }).selectOption({ label: "Newsletter" });
  await page.locator(".suppression-row").nth(1).waitFor();
  assert.equal(await page.locator(".suppression-row").count(), 2);
  await page.getByRole("combobox", { name: "Filter by contact list" }).selectOption({ label: "All contact lists" });
  await page.getByRole("searchbox", { name: "Search reason" }).fill("PHONE");
  assert.match(await page.locator(".suppression-row").innerText(), /ann@example\.com\s+Launch\s+Asked by phone/);
  await page.getByRole("searchbox", { name: "Search reason" }).fill("");

  await button("Export").click();
  const exported = await saveAs("suppressions.csv");
  await notice(`Suppression contacts exported to ${exported}`);
  const lines = readFileSync(exported, "utf8").trimEnd().split("\n");
  assert.equal(lines.length, 4);
  assert.match(lines.slice(1).join("\n"), /carol@example\.net/);

  // Suppressed for two lists only, Ann still shows as suppressed; releasing her removes both.
  await showPage(page, "Contacts");
  const ann = row("ann@example.com");
  await ann.getByRole("button", { name: "Remove from suppression list" }).click();
  await notice("Contact removed from suppression.");
  await ann.getByRole("button", { name: "Add to suppression list" }).waitFor();
  await row("budi@example.com").getByRole("checkbox").check();
  await button("Suppress").click();
  await notice("Selected contacts added to suppression.");
  await row("budi@example.com").getByRole("button", { name: "Remove from suppression list" }).waitFor();
  await row("budi@example.com").getByRole("checkbox").uncheck();

  await showPage(page, "Suppression Contact");
  await page.getByText("2 suppressed").waitFor();
  const budi = page.locator(".suppression-row", { hasText: "budi@example.com" });
  assert.match(await budi.innerText(), /Global\s+Manually suppressed/);
  await budi.getByRole("button", { name: "Remove suppression" }).click();
  await notice("Contact removed from suppression.");
  await page.getByText("1 suppressed").waitFor();
});

test("contacts export covers the active list whatever the search shows, and the template downloads", async () => {
  await showPage(page, "Contacts");
  await page.getByRole("searchbox").fill("budi");
  await page.locator(".count-line", { hasText: "1 contact" }).waitFor();
  await button("Export").click();
  await button("Export TXT").click();
  assert.equal(await button("Export TXT").count(), 0);
  const exported = await saveAs("contacts.txt");
  await notice(`Contacts exported to ${exported}`);
  const lines = readFileSync(exported, "utf8").trimEnd().split("\n");
  assert.match(lines[0], /^__custom_fields_schema\t/);
  assert.equal(lines.length, 3);
  assert.match(lines.join("\n"), /ann@example\.com/);

  // A cancelled save dialog ends the action without a command or a notice.
  await page.locator(".notice").waitFor({ state: "detached", timeout: 15000 });
  await button("Download template").click();
  await button("CSV template").click();
  await page.getByRole("dialog", { name: "Save file" }).getByRole("button", { name: "Cancel" }).click();
  await page.waitForTimeout(300);
  assert.equal(await page.locator(".notice").count(), 0);
  await button("Download template").click();
  await button("CSV template").click();
  const template = await saveAs("template.csv");
  await notice(`Import template saved to ${template}`);
  assert.match(readFileSync(template, "utf8"), /^__custom_fields_schema,/);
  await page.getByRole("searchbox").fill("");
});

test("generated addresses are exported and moved to a list; a failed generation keeps the results", async () => {
  await showPage(page, "Verification tools");
  const panel = page.locator(".generator-panel");
  await panel.getByLabel("Number of emails").fill("5");
  await panel.getByLabel("Email domain").fill("  @@Example.ORG ");
  await button("Generate emails").click();
  await panel.getByText("5 generated").waitFor();
  await panel.getByText("0 invalid").waitFor();
  const addresses = await panel.locator(".generated-address").allInnerTexts();
  assert.equal(new Set(addresses).size, 5);
  for (const generated of addresses) assert.match(generated, /^[a-z0-9._]+@example\.org$/);

  await panel.getByLabel("Number of emails").fill("0");
  await button("Generate emails").click();
  await notice("Operation failed: Generate between 1 and 5,000 email addresses at a time.");
  assert.deepEqual(await panel.locator(".generated-address").allInnerTexts(), addresses);

  await button("Export TXT").click();
  const exported = await saveAs("generated.txt");
  await notice(`Generated emails exported to ${exported}`);
  assert.equal(readFileSync(exported, "utf8"), addresses.join("\n"));

  // The newest list is chosen at first; the move waits for a consent source and the confirmation.
  const move = button("Move to contacts");
  assert.equal(await panel.getByLabel("Contact list").inputValue(), await listId("Launch"));
  await panel.getByLabel("Contact list").selectOption({ label: "Newsletter" });
  await panel.getByLabel("Consent source").fill("   ");
  await panel.getByRole("switch", { name: /I confirm these recipients consented/ }).check();
  assert.equal(await move.isDisabled(), true);
  await panel.getByLabel("Consent source").fill("Test fixture");
  await move.click();
  await notice("5 generated contacts moved to the selected list.");
  await showPage(page, "Contacts");
  await railEntry("Newsletter").locator(".list-entry-count", { hasText: /^7$/ }).waitFor();
});

async function listId(name) {
  const lists = await page.evaluate(async (token) => {
    const answer = await fetch("/ipc/list_email_lists", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: "{}",
    });
    return answer.json();
  }, program.token);
  return String(lists.find((list) => list.name === name).id);
}

test("contacts move to a list by the menu and by dragging a row's handle onto the rail", async () => {
  await showPage(page, "Contacts");
  await railEntry("All contacts").click();
  await row("ann@example.com").getByRole("checkbox").check();
  await button("Move to email list").click();
  await page
    .getByRole("group", { name: "Move selected contacts" })
    .getByRole("button", { name: /Launch/ })
    .click();
  await notice("1 contact moved to Launch.");
  assert.equal(await page.locator(".selection-bar").count(), 0);
  await railEntry("Launch").locator(".list-entry-count", { hasText: /^1$/ }).waitFor();
  await page.locator(".notice").waitFor({ state: "detached", timeout: 15000 });

  // A press on an unselected row's handle makes that row the selection; a move under 6 pixels moves nothing.
  await row("ann@example.com").getByRole("checkbox").check();
  const handle = row("budi@example.com").getByRole("button", { name: "Drag selected contacts to an email list." });
  const from = await handle.boundingBox();
  await page.mouse.move(from.x + 4, from.y + 4);
  await page.mouse.down();
  await page.mouse.move(from.x + 7, from.y + 7);
  await page.mouse.up();
  assert.equal(await row("budi@example.com").getByRole("checkbox").isChecked(), true);
  assert.equal(await row("ann@example.com").getByRole("checkbox").isChecked(), false);
  await page.waitForTimeout(300);
  assert.equal(await page.locator(".notice").count(), 0);

  const target = await railEntry("Launch").boundingBox();
  await page.mouse.move(from.x + 4, from.y + 4);
  await page.mouse.down();
  await page.mouse.move(target.x + 20, target.y + 10, { steps: 8 });
  await page.getByRole("button", { name: "Drop selected contacts into Launch." }).waitFor();
  await page.mouse.up();
  await notice("1 contact moved to Launch.");
  await railEntry("Launch").locator(".list-entry-count", { hasText: /^2$/ }).waitFor();

  // The menu and the handles belong to the "All contacts" view only.
  await railEntry("Launch").click();
  await row("ann@example.com").getByRole("checkbox").check();
  await page.locator(".selection-bar").waitFor();
  assert.equal(await button("Move to email list").count(), 0);
  assert.equal(await page.locator(".drag-handle").count(), 0);
  await row("ann@example.com").getByRole("checkbox").uncheck();
  await railEntry("All contacts").click();
});

async function violations(where) {
  return (await axeViolations(page)).map((v) => `${where}: ${v.rule} ${v.target}`);
}

const choose = (layout, theme) => chooseAppearance(page, layout, theme);

test("the filled tools pass axe-core in both layouts and both themes", async () => {
  const found = [];
  for (const [layout, theme] of [
    ["Office", "Light mode"],
    ["Office", "Dark mode"],
    ["Classic", "Dark mode"],
    ["Classic", "Light mode"],
  ]) {
    const where = (name) => `${name} ${layout}/${theme}`;
    await choose(layout, theme);
    await showPage(page, "Suppression Contact");
    found.push(...(await violations(where("suppression page"))));
    await showPage(page, "Verification tools");
    await page.locator(".generator-panel").getByLabel("Number of emails").fill("3");
    await button("Generate emails").click();
    await page.locator(".generator-panel").getByText("3 generated").waitFor();
    found.push(...(await violations(where("generator results"))));
    await showPage(page, "Contacts");
    await rows().first().getByRole("checkbox").check();
    await button("Move to email list").click();
    found.push(...(await violations(where("move menu"))));
    await button("Move to email list").click();
    await rows().first().getByRole("checkbox").uncheck();
    await button("Export").click();
    found.push(...(await violations(where("export menu"))));
    await button("Export").click();
    await button("Manage Variable").click();
    await dialog().locator(".variable-entry").first().click();
    found.push(...(await violations(where("custom-field manager"))));
    await dialog().getByRole("button", { name: "Close" }).click();
    await dialog().waitFor({ state: "detached" });
  }
  assert.deepEqual(found, []);
});
