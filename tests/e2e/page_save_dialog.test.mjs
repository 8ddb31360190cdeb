// The page's own save dialog, shown headless where there is no native one: it starts with the suggested file in the
// "exports" folder beside the database, made on demand and counted on when the name is taken, so that Save as it
// stands writes the export there; a name typed without its folder is refused in the dialog. Where the folder cannot
// be made, the dialog still opens, empty, and says why. The data folder's path holds spaces and non-ASCII letters.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  axeViolations,
  chooseAppearance,
  launchBrowser,
  openWorkspace,
  runSql,
  showPage,
  startProgram,
} from "./harness.mjs";

let program;
let chromium;
let page;
let exports;

const fixture = `
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'opt_in', 'valid', 'signup form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1);
INSERT INTO campaigns (id, name, subject, list_id, status) VALUES (1, 'December offer', 'Offer', 1, 'completed');
INSERT INTO deliveries (id, campaign_id, contact_id, status, attempt_count, provider_response, error_category)
VALUES (1, 1, 1, 'pending', 0, '', '');
`;

before(async () => {
  const home = mkdtempSync(path.join(tmpdir(), "quillstone e2e Données 数据-"));
  const first = await startProgram({ home });
  await first.stop({ keepHome: true });
  runSql(first.databasePath, fixture);
  program = await startProgram({ home });
  exports = path.join(path.dirname(program.databasePath), "exports");
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const button = (name) => page.getByRole("button", { name, exact: true });
const save = () => page.getByRole("dialog", { name: "Save file" });
const notice = (text) => page.locator(".notice", { hasText: text }).first().waitFor();

// Accepts the dialog's suggestion as it stands, after checking it is the named file in the export folder.
async function acceptSuggestion(name) {
  const target = path.join(exports, name);
  assert.equal(await save().getByRole("textbox").inputValue(), target);
  await save().getByRole("button", { name: "Save", exact: true }).click();
  await save().waitFor({ state: "detached" });
  return target;
}

test("a report and the contacts are saved where the dialog suggests, in a folder made for them", async () => {
  assert.equal(existsSync(exports), false, "no export has made the folder yet");
  await showPage(page, "Reports");
  await page.locator(".report-rail .list-entry", { hasText: "December offer" }).click();
  await page.locator(".report-heading h2", { hasText: "December offer" }).waitFor();
  await button("Export Excel").click();
  const report = await acceptSuggestion("December-offer-report.xlsx");
  await notice(`Excel report saved to ${report}`);
  // The long path breaks inside the notice rather than running past its edge and the window's.
  const overflow = await page
    .locator(".notice", { hasText: "Excel report saved to" })
    .first()
    .evaluate((element) => {
      const text = document.createRange();
      text.selectNodeContents(element.lastElementChild);
      return text.getBoundingClientRect().right - element.getBoundingClientRect().right;
    });
  assert.ok(overflow <= 0, `the path runs ${overflow} px past the notice`);
  assert.ok(existsSync(report));
  // The next offer takes a name still free, so that accepting it again keeps the first workbook.
  await button("Export Excel").click();
  assert.equal(await save().getByRole("textbox").inputValue(), path.join(exports, "December-offer-report-2.xlsx"));
  await save().getByRole("button", { name: "Cancel" }).click();
  await save().waitFor({ state: "detached" });

  await showPage(page, "Contacts");
  await button("Export").click();
  await button("Export CSV").click();
  const contacts = await acceptSuggestion("quillstone-contacts.csv");
  await notice(`Contacts exported to ${contacts}`);
  assert.match(readFileSync(contacts, "utf8"), /ada@example\.test/);
});

test("a name without its folder is refused in the dialog, which then takes a full path", async () => {
  await showPage(page, "Contacts");
  await button("Export").click();
  await button("Export CSV").click();
  const field = save().getByRole("textbox");
  await field.fill("contacts.csv");
  await save().getByRole("button", { name: "Save", exact: true }).click();
  await save()
    .getByRole("alert")
    .filter({ hasText: 'Enter a full path that starts with "/", with the folder as well as the name.' })
    .waitFor();
  assert.equal(await field.getAttribute("aria-invalid"), "true");
  assert.equal(await page.locator(".notice--error").count(), 0, "nothing was sent to the program");

  const chosen = path.join(program.home, "my contacts.csv");
  await field.fill(chosen);
  assert.equal(await save().getByRole("alert").count(), 0, "typing clears the sentence");
  await save().getByRole("button", { name: "Save", exact: true }).click();
  await notice(`Contacts exported to ${chosen}`);
  assert.ok(existsSync(chosen));
});

test("without a usable export folder the dialog opens empty, says why and saves to a full path elsewhere", async () => {
  rmSync(exports, { recursive: true });
  writeFileSync(exports, "a file where the folder should be");
  await showPage(page, "Contacts");
  await button("Export").click();
  await button("Export CSV").click();
  const field = save().getByRole("textbox");
  assert.equal(await field.inputValue(), "");
  // The reason is the field's description, so that it is heard with the field.
  const description = await field.evaluate((input) =>
    (input.getAttribute("aria-describedby") ?? "")
      .split(" ")
      .map((id) => document.getElementById(id)?.textContent ?? "")
      .join(" "),
  );
  assert.match(description, /Unable to create the export folder: Not a directory/);
  assert.match(description, /Enter a full path in another folder, starting with "\/"\./);
  assert.equal(await page.locator(".notice--error").count(), 0, "no failure besides the dialog");

  const chosen = path.join(program.home, "elsewhere", "contacts.csv");
  mkdirSync(path.dirname(chosen));
  await field.fill(chosen);
  await save().getByRole("button", { name: "Save", exact: true }).click();
  await notice(`Contacts exported to ${chosen}`);
  assert.match(readFileSync(chosen, "utf8"), /ada@example\.test/);
  assert.equal(readFileSync(exports, "utf8"), "a file where the folder should be");
});

// With the export folder still a file, the dialog shows both its sentences: why there is no suggestion, and why the
// typed name was refused.
test("the dialog with its sentences has no axe-core violation in both layouts, sizes and themes", async () => {
  const found = [];
  for (const [layout, theme, width, height] of [
    ["Classic", "Dark mode", 1280, 800],
    ["Classic", "Light mode", 1024, 700],
    ["Office", "Dark mode", 1024, 700],
    ["Office", "Light mode", 1280, 800],
  ]) {
    await page.setViewportSize({ width, height });
    await chooseAppearance(page, layout, theme);
    await showPage(page, "Contacts");
    await button("Export").click();
    await button("Export CSV").click();
    await save().getByRole("textbox").fill("contacts.csv");
    await save().getByRole("button", { name: "Save", exact: true }).click();
    await save().getByRole("alert").waitFor();
    await save().getByText("Unable to create the export folder: Not a directory").waitFor();
    for (const v of await axeViolations(page)) found.push(`${layout}/${theme}/${width}: ${v.rule} ${v.target}`);
    await save().getByRole("button", { name: "Cancel" }).click();
    await save().waitFor({ state: "detached" });
  }
  assert.deepEqual(found, []);
});
