// Layout and appearance: chosen on the Settings page or with the appearance switch, and kept across reloads, both
// in this browser's storage and in the program's settings.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openWorkspace, showPage, startProgram } from "./harness.mjs";

let program;
let chromium;
let page;

before(async () => {
  program = await startProgram();
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

const rootState = (p) =>
  p.evaluate(() => ({
    layout: document.documentElement.dataset.layout,
    theme: document.documentElement.dataset.theme,
    storedLayout: localStorage.getItem("quillstone.layoutTheme"),
    storedAppearance: localStorage.getItem("quillstone.appearance"),
  }));

test("a collapsed navigation pane leaves its width to the workspace", async () => {
  const rail = page.locator(".office-app-rail");
  const toggle = rail.getByRole("button", { name: /navigation pane$/ });
  if ((await toggle.getAttribute("aria-label")) === "Collapse navigation pane") await toggle.click();
  await page.locator(".office-navigation-pane").waitFor({ state: "detached" });
  const railBox = await rail.boundingBox();
  const workspace = await page.locator(".workspace").boundingBox();
  assert.equal(Math.round(workspace.x), Math.round(railBox.x + railBox.width));
  assert.equal(Math.round(workspace.x + workspace.width), 1280);
  await rail.getByRole("button", { name: "Expand navigation pane" }).click();
  await page.locator(".office-navigation-pane").waitFor();
});

test("the Appearance tab changes nothing until saved, then the classic dark workspace stays after a reload", async () => {
  assert.deepEqual(await rootState(page), {
    layout: "office",
    theme: "light",
    storedLayout: "office",
    storedAppearance: "light",
  });
  await showPage(page, "Settings");
  await page.locator(".settings-navigation").getByRole("tab", { name: "Appearance" }).click();
  await page.getByRole("radio", { name: "Classic" }).check();
  await page.getByRole("radio", { name: "Dark mode" }).check();
  assert.equal((await rootState(page)).layout, "office");

  await page.getByRole("button", { name: "Save settings" }).click();
  await page.locator(".sidebar").waitFor();
  assert.deepEqual(await rootState(page), {
    layout: "classic",
    theme: "dark",
    storedLayout: "classic",
    storedAppearance: "dark",
  });

  await page.reload();
  await page.locator(".sidebar").waitFor();
  await page.locator(".status-runtime", { hasText: /^v\d/ }).waitFor();
  assert.deepEqual(await rootState(page), {
    layout: "classic",
    theme: "dark",
    storedLayout: "classic",
    storedAppearance: "dark",
  });
  assert.equal(await page.locator(".office-titlebar").count(), 0);
});

test("the header's appearance switch saves at once, and a browser with empty storage gets the saved choice", async () => {
  await showPage(page, "Dashboard");
  await page.locator(".workspace-actions").getByRole("button", { name: "Switch to light mode" }).click();
  await page.locator(".notice", { hasText: "Light mode enabled." }).waitFor();
  assert.deepEqual(await rootState(page), {
    layout: "classic",
    theme: "light",
    storedLayout: "classic",
    storedAppearance: "light",
  });

  // A new browser profile has nothing stored: it starts in the defaults and takes the program's settings record.
  const fresh = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await openWorkspace(fresh, program.address);
    await fresh.locator(".sidebar").waitFor();
    assert.deepEqual(await rootState(fresh), {
      layout: "classic",
      theme: "light",
      storedLayout: "classic",
      storedAppearance: "light",
    });
  } finally {
    await fresh.close();
  }
});
