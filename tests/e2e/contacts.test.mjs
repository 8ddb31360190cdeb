// The Contacts page against the real program: create a list from the header, add and edit contacts, modify them
// together, archive, restore and delete them; names that hold markup or placeholders show as typed. The filled
// page and each of its dialogs also pass axe-core in both layouts and both themes.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { chooseAppearance, launchBrowser, openWorkspace, axeViolations, showPage, startProgram } from "./harness.mjs";

let program;
let chromium;
let page;

before(async () => {
  program = await startProgram();
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const dialog = () => page.getByRole("dialog");
const field = (label) => dialog().getByLabel(label, { exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const rows = () => page.locator(".contact-row");
const row = (text) => rows().filter({ hasText: text });
const button = (name) => page.getByRole("button", { name, exact: true });

async function addContact(first, last, email) {
  await button("Add contact").click();
  await field("First Name *").fill(first);
  await field("Last Name *").fill(last);
  await field("Email *").fill(email);
  await dialog().getByRole("button", { name: "Add contact" }).click();
  await dialog().waitFor({ state: "detached" });
  await notice("Contact saved.");
}

test("contacts are added, edited, modified together, archived, restored and deleted", async () => {
  // Saving would otherwise look every address's domain up in DNS, which this machine cannot answer.
  await showPage(page, "Settings");
  await page.getByRole("switch", { name: /Verify before import/ }).uncheck();
  await button("Save settings").click();
  await notice("Settings saved.");
  await showPage(page, "Contacts");
  await button("Add contact").click();
  await notice("Operation failed: Create a contact list before adding or importing contacts.");
  assert.equal(await dialog().count(), 0);

  await button("New list").click();
  await field("List name").fill("Newsletter");
  await field("Purpose").fill("Monthly news");
  await button("Create list").click();
  await notice("Email list created.");
  await page.locator(".list-entry", { hasText: "Newsletter" }).waitFor();

  // A first try fails the client check and sends nothing; the warning goes with the next change.
  await button("Add contact").click();
  await field("First Name *").fill("<b>Ann</b>");
  await field("Last Name *").fill("{{first_name}}");
  assert.equal(await field("Display Name").inputValue(), "<b>Ann</b> {{first_name}}");
  await field("Email *").fill("ann@example");
  await dialog().getByRole("button", { name: "Add contact" }).click();
  await dialog().getByText("Enter a valid email address.").waitFor();
  await field("Email *").fill("ann@example.com");
  assert.equal(await dialog().getByText("Contact cannot be saved").count(), 0);
  await dialog().getByRole("button", { name: "Add contact" }).click();
  await notice("Contact saved.");
  await addContact("Budi", "Santoso", "budi@example.com");
  await addContact("Chen", "Wei", "chen@example.org");

  await page.locator(".count-line", { hasText: "3 contacts" }).waitFor();
  const ann = row("ann@example.com");
  assert.equal(await ann.locator("td").nth(1).innerText(), "<b>Ann</b>");
  assert.equal(await ann.locator("td").nth(2).innerText(), "{{first_name}}");
  assert.equal(await ann.locator("b").count(), 0);
  assert.equal(
    (
      await row("chen@example.org")
        .getByRole("button", { name: /Filter contacts by status/ })
        .innerText()
    ).trim(),
    "Complete",
  );

  // Edit: the additional fields move behind "More fields" until they hold a value.
  await ann.getByRole("button", { name: "Edit contact" }).click();
  await dialog()
    .getByRole("button", { name: /More fields/ })
    .click();
  await field("Country").fill("malaysia ");
  await dialog()
    .getByText(/Saved as malaysia\s+\(MY\)/)
    .waitFor();
  await field("Company").fill("Acme & <Sons>");
  await dialog().getByRole("button", { name: "Save changes" }).click();
  await notice("Contact saved.");
  await button("Columns").click();
  await page.getByRole("group", { name: "Table columns" }).getByLabel("Company").check();
  await button("Columns").click();
  await page.locator(".contacts-table th", { hasText: "Company" }).waitFor();
  assert.match(await row("ann@example.com").innerText(), /Acme & <Sons>/);

  // Bulk edit of two contacts: purpose and country, the country's code along with it.
  await row("ann@example.com").getByRole("checkbox").check();
  await row("budi@example.com").getByRole("checkbox").check();
  await page.locator(".selection-bar", { hasText: "2 selected" }).waitFor();
  await button("Modify").click();
  await dialog().getByRole("checkbox", { name: "Country" }).check();
  await dialog().getByRole("combobox", { name: "Country" }).fill("Singapore");
  await dialog().getByRole("checkbox", { name: "Purpose" }).check();
  await dialog().getByRole("textbox", { name: "Purpose" }).fill("Launch");
  await button("Update 2 contacts").click();
  await notice("2 contacts updated.");
  await row("budi@example.com").getByRole("button", { name: "Edit contact" }).click();
  await dialog().getByText("Saved as Singapore (SG)").waitFor();
  await button("Cancel").click();

  // Archive the selection; the archived dialog restores one and sends the other to the delete confirmation.
  await button("Archive").click();
  await notice("2 contacts archived.");
  await page.locator(".count-line", { hasText: "1 contact" }).waitFor();
  assert.equal(await page.locator(".selection-bar").count(), 0);
  await button("Archived contacts").click();
  const archived = dialog().locator(".archived-row");
  await archived.nth(1).waitFor();
  await archived.filter({ hasText: "budi@example.com" }).getByRole("button", { name: "Restore contact" }).click();
  await notice("1 contact restored.");
  await dialog().getByText("budi@example.com").waitFor({ state: "detached" });
  await archived
    .filter({ hasText: "ann@example.com" })
    .getByRole("button", { name: "Delete contact permanently" })
    .click();
  await page.getByRole("dialog", { name: "Delete 1 contact?" }).waitFor();
  await button("Delete contacts").click();
  await notice("1 contact deleted.");
  await page.locator(".count-line", { hasText: "2 contacts" }).waitFor();
  assert.equal(await row("ann@example.com").count(), 0);

  // Deleting from the row, through the confirmation.
  await row("chen@example.org").getByRole("button", { name: "Delete contact" }).click();
  await button("Delete contacts").click();
  await notice("1 contact deleted.");
  await page.locator(".count-line", { hasText: "1 contact" }).waitFor();
  assert.equal(await rows().count(), 1);
  assert.match(await rows().first().innerText(), /budi@example\.com/);
});

async function violations(where) {
  return (await axeViolations(page)).map((v) => `${where}: ${v.rule} ${v.target}`);
}

const choose = (layout, theme) => chooseAppearance(page, layout, theme);

test("the filled page and its dialogs pass axe-core in both layouts and both themes", async () => {
  const found = [];
  for (const [layout, theme] of [
    ["Office", "Light mode"],
    ["Office", "Dark mode"],
    ["Classic", "Dark mode"],
    ["Classic", "Light mode"],
  ]) {
    const where = (name) => `${name} ${layout}/${theme}`;
    await choose(layout, theme);
    await showPage(page, "Contacts");
    await rows().first().getByRole("checkbox").check();
    await button("Filter").click();
    found.push(...(await violations(where("page with selection and filter popover"))));
    await button("Filter").click();
    const dialogs = [
      ["contact dialog", () => rows().first().getByRole("button", { name: "Edit contact" }).click(), true],
      ["bulk edit", () => button("Modify").click(), false],
      ["delete confirmation", () => button("Delete").click(), false],
      ["archived contacts", () => button("Archived contacts").click(), false],
      ["new list", () => button("New list").click(), false],
    ];
    for (const [name, open, more] of dialogs) {
      await open();
      await dialog().waitFor();
      if (more)
        await dialog()
          .getByRole("button", { name: /More fields/ })
          .click();
      found.push(...(await violations(where(name))));
      await dialog().getByRole("button", { name: "Close" }).first().click();
      await dialog().waitFor({ state: "detached" });
    }
    await rows().first().getByRole("checkbox").uncheck();
  }
  assert.deepEqual(found, []);
});
