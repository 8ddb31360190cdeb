// The start sequence and the workspace frame, in a real browser against the real program.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, startProgram } from "./harness.mjs";

let program;
let chromium;
let page;

before(async () => {
  program = await startProgram();
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

test("the agreement gate leads to the workspace once the terms are read", async () => {
  await page.goto(program.address);
  await page.waitForSelector(".agreement-card");
  const accept = page.getByRole("button", { name: "Accept and continue" });
  assert.equal(await accept.isDisabled(), true);
  // The box to be read is a region named by the terms' title and described by the note beneath it.
  const terms = page.getByRole("region", { name: "Quillstone Terms of Use", exact: true });
  assert.equal(await terms.evaluate((box) => box.classList.contains("agreement-content")), true);
  assert.equal(
    await terms.evaluate((box) => document.getElementById(box.getAttribute("aria-describedby")).textContent),
    "Scroll to the end to enable acceptance.",
  );
  await terms.evaluate((box) => box.scrollTo(0, box.scrollHeight));
  await page.waitForSelector(".agreement-scroll-note.is-complete");
  await accept.click();
  await page.waitForSelector(".workspace");
  // The accepted gate hands the focus to the page's heading rather than leaving it nowhere.
  assert.equal(
    await page.evaluate(() => document.activeElement.closest(".workspace-heading h1")?.textContent),
    "Dashboard",
  );
});

test("every page of the navigation opens, in the office layout", async () => {
  await page
    .getByRole("button", { name: "Expand navigation pane" })
    .click()
    .catch(() => undefined);
  for (const rail of ["Overview", "Audience", "Campaigns", "Mail", "Content", "Tools", "Workspace"]) {
    await page.locator(".office-app-rail").getByRole("button", { name: rail }).click();
    const pane = page.locator(".office-navigation-pane");
    for (const item of await pane.locator(".nav-item").all()) {
      const label = (await item.innerText()).trim();
      await item.click();
      assert.equal((await page.locator(".workspace-heading h1").innerText()).trim(), label);
    }
  }
});

test("page search finds a page by its English label", async () => {
  const search = page.getByRole("combobox", { name: "Find a page" });
  await search.fill("reports");
  await search.press("Enter");
  assert.equal((await page.locator(".workspace-heading h1").innerText()).trim(), "Reports");
});

test("an error notice appears and goes after five seconds", async () => {
  // A language the program refuses: the change is undone and the refusal shown as a notice.
  await page.locator(".office-app-rail").getByRole("button", { name: "Overview" }).click();
  await page.evaluate(() => {
    const select = document.querySelector(".workspace-actions select");
    const option = document.createElement("option");
    option.value = "xx";
    select.appendChild(option);
  });
  await page.selectOption(".workspace-actions select", "xx");
  const notice = page.locator(".notice--error");
  await notice.waitFor();
  assert.match(await notice.innerText(), /Operation failed: /);
  assert.equal(await page.locator(".workspace-actions select").inputValue(), "en");
  await notice.waitFor({ state: "detached", timeout: 15000 });
});
