// The Off-hours auto reply tab of Settings against the real program: business days, adding and removing reply
// languages, the marks of an incomplete form, a refused save shown in the interface language, and a save read back
// through get_settings. The stored replies carry a code that an earlier rule lower-cased ("zh-hant").
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { callCommand, dictionary, launchBrowser, openWorkspace, showPage, startSeededProgram } from "./harness.mjs";

let program;
let chromium;
let page;

const fixture = `
UPDATE settings SET off_hours_default_language = 'en', off_hours_replies_json =
  '{"en":{"subject":"Away","body":"Back soon"},"ms":{"subject":"Tiada","body":"Kembali"},"zh-hant":{"subject":"離開","body":"稍後回覆"}}';
`;

before(async () => {
  program = await startSeededProgram(fixture);
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await openWorkspace(page, program.address);
  await showPage(page, "Settings");
  await page.locator(".settings-navigation").getByRole("tab", { name: "Off-hours auto reply", exact: true }).click();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const button = (name) => page.getByRole("button", { name, exact: true });
const field = (label) => page.getByLabel(label, { exact: true });
const card = (code) => page.locator(`.language-card[data-language="${code}"]`);
const cardCodes = () => page.locator(".language-card").evaluateAll((cards) => cards.map((c) => c.dataset.language));
const enabled = () => page.locator(".settings-switch", { hasText: "Enable off-hours auto reply" }).getByRole("switch");
const pressedDays = () =>
  page
    .locator(".off-hours-day")
    .evaluateAll((days) =>
      days.filter((d) => d.getAttribute("aria-pressed") === "true").map((d) => d.firstElementChild.textContent),
    );

test("the stored codes show normalised, and the last business day cannot be removed", async () => {
  assert.deepEqual(await cardCodes(), ["en", "ms", "zh-Hant"]);
  assert.deepEqual(await pressedDays(), ["Mon", "Tue", "Wed", "Thu", "Fri"]);
  for (const day of ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday"]) await button(day).click();
  assert.deepEqual(await pressedDays(), ["Fri"]);
  await button("Sunday").click();
  await button("Monday").click();
  assert.deepEqual(await pressedDays(), ["Mon", "Fri", "Sun"]);
  for (const day of ["Monday", "Friday", "Sunday"]) await button(day).click();
  assert.deepEqual(await pressedDays(), ["Sun"]);
});

test("a typed code is added normalised; a taken or malformed code cannot be added", async () => {
  const typed = field("Language to add");
  await typed.fill("zh_HANT");
  await page.getByText("This language is already configured.").waitFor();
  assert.equal(await button("Add language").isDisabled(), true);
  await typed.fill("e");
  await page.getByText("Enter a valid language code, such as fr, ja, or pt-BR.").waitFor();
  assert.equal(await button("Add language").isDisabled(), true);
  await typed.fill("pt_br");
  await button("Add language").click();
  assert.equal(await typed.inputValue(), "");
  assert.deepEqual(await cardCodes(), ["en", "ms", "zh-Hant", "pt-BR"]);
  assert.match(await card("pt-BR").locator("h3").innerText(), /\(pt-BR\)$/);
});

test("a blank reply marks its card, and the schedule its note, only while the switch is on", async () => {
  const mark = "Complete this reply before saving.";
  assert.equal(await enabled().isChecked(), false);
  assert.equal(await page.getByText(mark).count(), 0);
  await enabled().check();
  await card("pt-BR").getByText(mark).waitFor();
  assert.match(await card("pt-BR").getAttribute("class"), /is-invalid/);
  assert.equal(await page.locator(".language-card.is-invalid").count(), 1);
  await field("Business hours end").fill("09:00");
  await page.getByText("Choose at least one business day and a valid business-hours range.").waitFor();
  await field("Business hours end").fill("17:00");
  await page.getByText("Choose at least one business day and a valid business-hours range.").waitFor({
    state: "detached",
  });
});

test("removing the default language moves the default, and a save reads back through get_settings", async () => {
  await card("pt-BR").getByLabel("Email subject", { exact: true }).fill("  Estamos fora  ");
  await card("pt-BR").getByLabel("Message", { exact: true }).fill("Voltamos em breve.");
  assert.equal(await field("Default reply language").inputValue(), "en");
  await card("en").getByRole("button", { name: "Remove language" }).click();
  assert.equal(await field("Default reply language").inputValue(), "ms");
  await field("Default reply language").selectOption("pt-BR");
  await field("Business hours start").fill("22:00");
  await field("Business hours end").fill("06:30");
  await button("Wednesday").click();
  await button("Save settings").click();
  await page.locator(".notice", { hasText: "Settings saved." }).waitFor();

  const stored = await callCommand(page, program.token, "get_settings");
  assert.equal(stored.offHoursAutoReplyEnabled, true);
  assert.deepEqual(stored.offHoursBusinessDays, [3, 7]);
  assert.equal(stored.offHoursBusinessStart, "22:00");
  assert.equal(stored.offHoursBusinessEnd, "06:30");
  assert.equal(stored.offHoursDefaultLanguage, "pt-BR");
  assert.deepEqual(stored.offHoursReplies, {
    ms: { subject: "Tiada", body: "Kembali" },
    "pt-BR": { subject: "Estamos fora", body: "Voltamos em breve." },
    "zh-Hant": { subject: "離開", body: "稍後回覆" },
  });

  // Only one language left: it cannot be removed.
  await card("ms").getByRole("button", { name: "Remove language" }).click();
  await card("zh-Hant").getByRole("button", { name: "Remove language" }).click();
  assert.equal(await card("pt-BR").getByRole("button", { name: "Remove language" }).isDisabled(), true);
  assert.equal(await field("Default reply language").inputValue(), "pt-BR");
});

// The interface language is a setting: saved from Desktop behavior, it switches the page while it stays open.
const tabButton = (id) => page.locator(`.settings-navigation button[aria-controls="settings-section-${id}"]`);
const saveButton = () => page.locator(".workspace-actions .button.primary");

async function saveInterfaceLanguage(code) {
  await tabButton("desktop").click();
  await page.locator("#settings-section-desktop select").selectOption(code);
  await saveButton().click();
  await page.waitForFunction((lang) => document.documentElement.lang === lang, code);
  await tabButton("off-hours").click();
}

test("a refused save is shown in the interface language, and language names are in it too", async () => {
  const malay = dictionary("ms-MY");
  await page.locator(".notice").waitFor({ state: "detached", timeout: 15000 });
  await saveInterfaceLanguage("ms-MY");
  const name = await page.evaluate(() => new Intl.DisplayNames(["ms-MY"], { type: "language" }).of("pt-BR"));
  assert.equal(await card("pt-BR").locator("h3").innerText(), `${name} (pt-BR)`);

  await page.locator(".language-add input").fill("fr");
  await page.locator(".language-add button").click();
  await saveButton().click();
  const detail = malay["Enter a subject and message for the {{language}} off-hours reply."].replace(
    "{{language}}",
    "fr",
  );
  const expected = malay["Operation failed: {{detail}}"].replace("{{detail}}", detail);
  await page.locator(".notice--error", { hasText: expected }).waitFor();
  assert.deepEqual(await cardCodes(), ["pt-BR", "fr"]);

  await card("fr").locator(".language-card-header button").click();
  await saveInterfaceLanguage("en");
  assert.deepEqual(await cardCodes(), ["pt-BR"]);
});
