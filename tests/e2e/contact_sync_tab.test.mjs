// The Contact Sync tab in Chromium against the real program, with a fake sibling product: Python writes its
// snapshot and its connection file by temporary file and rename, as a sibling would, and reads ours back.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { installedSiblings, launchBrowser, openWorkspace, showPage, startProgram } from "./harness.mjs";

let program;
let chromium;
let page;
let local;

const shared = () => path.join(local, "Harnwick/ContactSync/v1");

// The sibling's writer: a whole file by temporary file and rename.
function siblingWrites(relative, value) {
  execFileSync("/usr/bin/python3", [
    "-c",
    "import json, os, sys\n" +
      "target = sys.argv[1]\nos.makedirs(os.path.dirname(target), mode=0o700, exist_ok=True)\n" +
      "with open(target + '.tmp', 'w') as f: f.write(sys.argv[2])\nos.replace(target + '.tmp', target)",
    path.join(shared(), relative),
    JSON.stringify(value, null, 2),
  ]);
}

const contactFields = [
  "firstName",
  "lastName",
  "displayName",
  "email",
  "phone",
  "address",
  "postalCode",
  "countryName",
  "countryCode",
  "company",
  "jobTitle",
  "birthday",
  "language",
  "languageCode",
  "currencyCode",
  "taxNumber",
  "leadSource",
  "consent",
  "notes",
  "telegramUsername",
  "telegramUserId",
  "contactType",
];
function peerEntry(syncId, email, updatedAt) {
  const contact = Object.fromEntries(contactFields.map((k) => [k, ""]));
  Object.assign(contact, { firstName: "Peer", lastName: "Person", email, consent: "opt_in" });
  Object.assign(contact, { displayNameCustom: false, paymentTermsDays: null, isIncomplete: false, variables: {} });
  return { localId: syncId, syncId, sourceApp: "prowlmere", updatedAt, state: "active", contact };
}

const tab = () => page.locator("#settings-section-contact-sync");
const peerSwitch = (name) => tab().getByRole("switch", { name, exact: true });

async function openTab() {
  await showPage(page, "Settings");
  await page.locator(".settings-navigation").getByRole("tab", { name: "Contact Sync", exact: true }).click();
  await tab().locator(".contact-sync-peers").waitFor();
}

before(async () => {
  local = installedSiblings("sync-tab", ["Prowlmere"]);
  // Connected once, and removed since: its switch can still be turned off.
  siblingWrites("connections/corvalen--quillstone.json", { enabled: true });
  program = await startProgram({ env: { LOCALAPPDATA: local } });
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  if (local) rmSync(local, { recursive: true, force: true });
});

test("an uninstalled peer that is still connected can be switched off, never on", async () => {
  await openTab();
  assert.equal(await peerSwitch("Corvalen").isChecked(), true);
  await peerSwitch("Corvalen").click();
  await page.waitForFunction(() => !document.querySelector('input[aria-label="Corvalen"]')?.checked);
  assert.equal(await peerSwitch("Corvalen").isDisabled(), true);
  assert.deepEqual(JSON.parse(readFileSync(path.join(shared(), "connections/corvalen--quillstone.json"), "utf8")), {
    enabled: false,
  });
});

test("connecting, choosing the method and Sync now bring the peer's contacts in", async () => {
  await openTab();
  const syncNow = tab().getByRole("button", { name: /Sync now/ });
  assert.equal(await syncNow.isDisabled(), true, "no peer connected yet");
  await peerSwitch("Prowlmere").click();
  await page.waitForFunction(() => document.querySelector('input[aria-label="Prowlmere"]')?.checked);
  await tab().getByRole("radio", { name: /Live/ }).click();
  await page.waitForFunction(() => document.querySelector('input[value="live"]')?.checked);
  assert.equal(JSON.parse(readFileSync(path.join(shared(), "settings/quillstone.json"), "utf8")).mode, "live");
  await tab()
    .getByRole("radio", { name: /Manual/ })
    .click();
  await page.waitForFunction(() => document.querySelector('input[value="manual"]')?.checked);

  siblingWrites("snapshots/prowlmere.json", {
    version: 1,
    appId: "prowlmere",
    entries: [peerEntry("p-1", "peer.one@example.test", 10), peerEntry("p-2", "peer.two@example.test", 10)],
  });
  await syncNow.click();
  await tab()
    .getByRole("status")
    .filter({ hasText: "Contact Sync completed. 0 local changes published; 2 incoming changes applied." })
    .waitFor();
  assert.doesNotMatch(await tab().textContent(), /Not synced yet/);
  await showPage(page, "Contacts");
  await page.getByText("peer.two@example.test").first().waitFor();

  // Our own snapshot, as the sibling reads it, holds both of its people under their identities.
  const own = JSON.parse(readFileSync(path.join(shared(), "snapshots/quillstone.json"), "utf8"));
  assert.deepEqual(own.entries.map((e) => e.syncId).sort(), ["p-1", "p-2"]);
});

test("a failing automatic pass is shown once; a hidden page asks for no pass", async () => {
  writeFileSync(path.join(shared(), "snapshots/prowlmere.json"), '{"version": 1,');
  const alerts = page.locator(".notice", { hasText: "Contact Sync data is invalid" });
  await alerts.first().waitFor({ timeout: 20000 });
  // The notice goes by itself; the same failure of the next passes does not bring it back.
  await alerts.first().waitFor({ state: "detached", timeout: 20000 });
  await page.waitForTimeout(5000);
  assert.equal(await alerts.count(), 0);

  let passes = 0;
  page.on("request", (request) => {
    if (request.url().endsWith("/ipc/contact_sync_run")) passes += 1;
  });
  await page.evaluate(() => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  await page.waitForTimeout(2500);
  const whileHidden = passes;
  await page.waitForTimeout(4500);
  assert.equal(passes, whileHidden, "no pass while hidden");
});
