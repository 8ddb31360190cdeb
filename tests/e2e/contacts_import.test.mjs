// The contact import dialog against the real program: a small CSV with a custom column, an existing contact and a
// bad address is previewed, its choices re-checked, and committed; the open dialog passes axe-core in both themes.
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
  reachable,
  showPage,
  startProgram,
} from "./harness.mjs";

let program;
let chromium;
let page;
let csvFile;

const dialog = () => page.getByRole("dialog").first();
const field = (label) => dialog().getByLabel(label, { exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor();
const button = (name) => page.getByRole("button", { name, exact: true });
const rows = () => page.locator(".contact-row");
const count = (caption) =>
  dialog().locator(".counter-card", { hasText: caption }).locator(".counter-value").innerText();

// `t` gives the page's texts in the display language.
async function openImport(t = (text) => text) {
  await page.locator('.contacts-toolbar input[type="file"]').setInputFiles(csvFile);
  await dialog()
    .getByRole("heading", { name: t("Import contacts") })
    .waitFor();
  await dialog().locator(".import-counts").waitFor();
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
  await button("New list").click();
  await field("List name").fill("Newsletter");
  await button("Create list").click();
  await notice("Email list created.");
  await button("Add contact").click();
  await field("First Name *").fill("Ann");
  await field("Last Name *").fill("Lee");
  await field("Email *").fill("ann@example.com");
  await dialog().getByRole("button", { name: "Add contact" }).click();
  await notice("Contact saved.");
  csvFile = path.join(program.home, "people.csv");
  writeFileSync(
    csvFile,
    "email,first_name,last_name,custom.tier\n" +
      "ann@example.com,Ann,Lee,Gold\n" +
      "bob@example.com,Bob,Tan,Silver\n" +
      "not-an-address,Cy,Ng,Gold\n",
  );
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

test("a CSV is previewed with its issues, re-checked on a changed choice, and committed", async () => {
  await openImport();
  assert.match(await dialog().locator(".import-file").innerText(), /people\.csv 0\.1 KB · Comma-separated CSV/);
  assert.deepEqual(
    [await count("Total rows"), await count("Ready"), await count("Errors"), await count("Warnings")],
    ["3", "2", "1", "1"],
  );
  await dialog().getByText("1 import error found").waitFor();
  assert.match(await dialog().locator(".import-issue").innerText(), /not-an-address|email/);
  await dialog().getByRole("button", { name: "Warnings (1)" }).click();
  await dialog().getByText("Email or phone matches an existing contact.").waitFor();
  await button("Continue import").waitFor();

  // A blank consent source stops the commit, and the failed preview leaves the last counts on screen.
  await field("Consent source *").fill("");
  await notice("Operation failed: Record the consent source before importing contacts.");
  assert.equal(await button("Continue import").isDisabled(), true);
  assert.equal(await count("Total rows"), "3");
  await field("Consent source *").fill("Trade fair sign-up sheet");

  // Skipping existing contacts is checked again; the duplicate stays a warning either way.
  await dialog()
    .getByRole("radio", { name: /Skip existing contacts/ })
    .check();
  await dialog()
    .getByRole("radio", { name: /Update existing contact/ })
    .check();
  await dialog().locator(".import-counts").waitFor();
  assert.equal(await count("Warnings"), "1");

  await button("Continue import").click();
  await notice("Imported 2; updated 1; skipped 0; incomplete or invalid 1.");
  await dialog().waitFor({ state: "detached" });
  await rows().nth(2).waitFor();
  const shown = await page.locator(".contacts-table").innerText();
  for (const email of ["ann@example.com", "bob@example.com", "not-an-address"]) assert.match(shown, new RegExp(email));
  assert.equal(await rows().count(), 3);

  // The unknown column became a custom field of its own.
  await button("Manage Variable").click();
  await dialog().locator(".variable-entry", { hasText: "tier" }).waitFor();
  await dialog().getByRole("button", { name: "Close" }).click();
  await dialog().waitFor({ state: "detached" });
});

test("the open import dialog passes axe-core in the light and the dark theme", async () => {
  const found = [];
  for (const theme of ["Light mode", "Dark mode"]) {
    await chooseAppearance(page, "Office", theme);
    await showPage(page, "Contacts");
    await openImport();
    found.push(...(await axeViolations(page)).map((v) => `${theme}: ${v.rule} ${v.target}`));
    await button("Cancel").click();
    await dialog().waitFor({ state: "detached" });
  }
  assert.deepEqual(found, []);
});

test("a file that is not UTF-8 is refused in the preview, naming its first such line, and nothing is stored", async () => {
  await showPage(page, "Contacts");
  await rows().first().waitFor();
  const before = await rows().count();
  const sentence = (line) =>
    `Line ${line} of this file is not UTF-8 text, so nothing can be imported from it. ` +
    'Save the file as UTF-8 (in a spreadsheet program, as "CSV UTF-8") and choose it again.';
  const files = [
    // A spreadsheet's plain "CSV": Windows-1252.
    ["windows-1252.csv", Buffer.from("email,first_name,notes\njose@example.com,Jos\xe9,10 \x80\n", "latin1"), 2],
    // Its "Unicode text": UTF-16 with a byte-order mark.
    ["unicode.txt", Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from("email\nzoe@example.com\n", "utf16le")]), 1],
  ];
  for (const [name, bytes, line] of files) {
    csvFile = path.join(program.home, name);
    writeFileSync(csvFile, bytes);
    await page.locator('.contacts-toolbar input[type="file"]').setInputFiles(csvFile);
    await dialog().getByRole("alert").getByText(sentence(line)).waitFor();
    assert.equal(await dialog().locator(".import-counts").count(), 0);
    assert.equal(await dialog().getByRole("button", { name: "Import contacts", exact: true }).isDisabled(), true);
    await button("Cancel").click();
    await dialog().waitFor({ state: "detached" });
  }
  assert.equal(await rows().count(), before);
  assert.doesNotMatch(await page.locator(".contacts-table").innerText(), /jose@example\.com|zoe@example\.com/);
});

// The open dialog's radio groups as drawn: a light border at most, and each option's description on a line of
// its own beneath the option's label.
const choiceProblems = () =>
  [...document.querySelectorAll("dialog[open] fieldset")].flatMap((group) => {
    const problems = [];
    const name = group.querySelector("legend").textContent;
    const style = getComputedStyle(group);
    if (parseFloat(style.borderTopWidth) > 1 || ["groove", "ridge", "inset", "outset"].includes(style.borderTopStyle))
      problems.push(`"${name}" has a ${style.borderTopWidth} ${style.borderTopStyle} border`);
    for (const option of group.querySelectorAll("label")) {
      const hint = option.querySelector("small");
      if (!hint) continue;
      const walker = document.createTreeWalker(option, NodeFilter.SHOW_TEXT);
      let label = walker.nextNode();
      while (label && (label.data.trim() === "" || hint.contains(label))) label = walker.nextNode();
      const range = document.createRange();
      range.selectNodeContents(label);
      const [labelBox, hintBox] = [range.getBoundingClientRect(), hint.getBoundingClientRect()];
      if (hintBox.top < labelBox.bottom - 1 || Math.abs(hintBox.left - labelBox.left) > 1)
        problems.push(`"${hint.textContent}" is not beneath "${label.data}"`);
    }
    return problems;
  });

test("in Chinese and Malay the issues read in the display language, the actions stay in view and the choices read as grouped fields", async () => {
  // Enough rows with issues for a dialog taller than the window.
  csvFile = path.join(program.home, "issues.csv");
  const broken = Array.from({ length: 30 }, (_, i) => `person${i}@,P${i},Q${i},\n`).join("");
  writeFileSync(
    csvFile,
    "email,first_name,last_name,phone\nann@example.com,Ann,Lee,\ndee@example.com,Dee,Ong,12345\n" + broken,
  );
  const found = [];
  try {
    for (const language of ["zh-CN", "ms-MY"]) {
      const words = dictionary(language);
      const t = (key) => {
        assert.ok(key in words, `no text for ${key}`);
        return words[key];
      };
      await callCommand(page, program.token, "set_language", { language });
      await openWorkspace(page, program.address);
      for (const size of [
        { width: 1280, height: 800 },
        { width: 1024, height: 700 },
      ]) {
        const where = `${language} ${size.width}x${size.height}`;
        await page.setViewportSize(size);
        await showPage(page, "Contacts", t);
        await openImport(t);
        for (const name of ["Cancel", "Continue import"])
          if (!(await reachable(dialog().getByRole("button", { name: t(name), exact: true }))))
            found.push(`${where}: "${t(name)}" is out of view`);
        found.push(...(await page.evaluate(choiceProblems)).map((problem) => `${where}: ${problem}`));
        // Each tab's issues, as shown, against their sentences in the display language.
        const expected = [
          [
            "Email format is invalid. This contact will be imported as incomplete if you continue.",
            "Phone numbers must include a country code and start with +.",
          ],
          ["Email or phone matches an existing contact."],
        ];
        for (const [tab, sentences] of expected.entries()) {
          await dialog().locator(".import-issues .page-tab").nth(tab).click();
          const shown = new Set(await dialog().locator(".import-issue td:nth-child(3)").allInnerTexts());
          const wanted = new Set(sentences.map(t));
          for (const text of shown) if (!wanted.has(text)) found.push(`${where}: the issue "${text}" is shown`);
          for (const text of wanted) if (!shown.has(text)) found.push(`${where}: the issue "${text}" is missing`);
        }
        found.push(...(await axeViolations(page)).map((v) => `${where}: ${v.rule} ${v.target}`));
        await dialog()
          .getByRole("button", { name: t("Cancel"), exact: true })
          .click();
        await dialog().waitFor({ state: "detached" });
      }
    }
  } finally {
    await callCommand(page, program.token, "set_language", { language: "en" });
    await page.setViewportSize({ width: 1280, height: 900 });
  }
  assert.deepEqual(found, []);
});
