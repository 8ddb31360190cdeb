// The AI e-mail dialog, the AI provider and Google Analytics tabs and the Google Analytics page against stand-ins of
// OpenAI and Google. The program keeps its built-in https addresses: it runs in a private mount namespace whose
// /etc/hosts sends those hosts to a loopback address of this test, where tests/e2e/provider_fake.py answers on
// port 443 with a certificate from a throw-away authority that SSL_CERT_FILE names. That needs root (unshare and
// port 443); without it the test is skipped.
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { generateKeyPairSync } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openWorkspace, repoRoot, axeViolations, showPage, startProgram } from "./harness.mjs";

const hosts = [
  "api.openai.com",
  "api.anthropic.com",
  "generativelanguage.googleapis.com",
  "oauth2.googleapis.com",
  "analyticsdata.googleapis.com",
  // The update check, so that nothing the program sends leaves loopback.
  "www.quillstone.app",
];
const privileged = process.getuid?.() === 0 && spawnSync("unshare", ["-m", "true"]).status === 0;
const skip = privileged ? false : "needs root for a private mount namespace and port 443";

let folder;
let fake;
let program;
let chromium;
let page;

// The fake's address: one of 127.0.0.100-199, so that two runs on one machine rarely meet.
const address = `127.0.0.${100 + (process.pid % 100)}`;

async function startFake() {
  const child = spawn("/usr/bin/python3", [path.join(repoRoot, "tests/e2e/provider_fake.py"), address, ...hosts], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const authority = await new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => resolve(String(chunk).trim()));
    child.once("exit", (code) => reject(new Error(`the provider fake exited with ${code}`)));
  });
  return { authority, say: (line) => child.stdin.write(`${line}\n`), stop: () => child.stdin.end() };
}

before(async () => {
  if (!privileged) return;
  folder = mkdtempSync(path.join(tmpdir(), "quillstone-e2e-providers-"));
  fake = await startFake();
  const hostsFile = path.join(folder, "hosts");
  writeFileSync(hostsFile, `127.0.0.1 localhost\n::1 localhost\n${hosts.map((h) => `${address} ${h}`).join("\n")}\n`);
  program = await startProgram({
    keyring: true,
    wrapper: ["unshare", "-m", "--", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"', hostsFile],
    // The program honours proxy variables; here it must reach the fake directly.
    env: { SSL_CERT_FILE: fake.authority, https_proxy: undefined, HTTPS_PROXY: undefined },
  });
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  fake?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const button = (name) => page.getByRole("button", { name, exact: true });
const settingsTab = (name) => page.locator(".settings-navigation").getByRole("tab", { name, exact: true });
const settingSwitch = (label) => page.locator(".settings-switch", { hasText: label }).getByRole("switch");
const aiDialog = () => page.locator(".ai-email-dialog");
const plainEditor = () => page.getByRole("textbox", { name: "Plain text editor" });

async function saveSettings() {
  await button("Save settings").click();
  const saved = page.locator(".notice", { hasText: "Settings saved." });
  await saved.waitFor();
  await saved.waitFor({ state: "detached", timeout: 15000 });
}

async function writeWithAi(requirement) {
  await aiDialog().getByLabel("Email requirement", { exact: true }).fill(requirement);
  await aiDialog().locator(".ai-email-footer .button").click();
}

test(
  "the AI dialog writes into the campaign editor and the template page, and follows the AI tab",
  { skip },
  async () => {
    await showPage(page, "Settings");
    await settingsTab("AI provider").click();
    await page.locator(".integration-status", { hasText: "Key required" }).waitFor();
    await page.getByLabel("OpenAI API key", { exact: true }).fill("  sk-e2e-key ");
    await saveSettings();
    await page.locator(".integration-status", { hasText: "Key protected" }).waitFor();
    assert.equal(await page.getByLabel("OpenAI API key", { exact: true }).inputValue(), "");

    // A plain-text e-mail written into a new campaign.
    await showPage(page, "Campaigns");
    await button("New campaign").click();
    await page.getByRole("tab", { name: "Plain-text message", exact: true }).click();
    await page.locator(".ai-row", { hasText: /^AI email designeropenai · \S+\s*Write with AI$/ }).waitFor();
    await page.locator(".ai-row").getByRole("button", { name: "Write with AI" }).click();
    assert.deepEqual(await axeViolations(page), []);
    await writeWithAi("A spring sale note");
    await aiDialog().waitFor({ state: "detached" });
    assert.equal(await plainEditor().innerText(), "Hello {{first_name}},\nOur spring sale starts on Monday.");

    // Closed before a held answer arrives: the editor keeps what the user has typed meanwhile.
    await page.locator(".ai-row").getByRole("button", { name: "Write with AI" }).click();
    await writeWithAi("e2e-hold: shorter please");
    await aiDialog().getByRole("button", { name: "Creating email…" }).waitFor();
    await page.getByRole("button", { name: "Close AI email dialog" }).click();
    await aiDialog().waitFor({ state: "detached" });
    await plainEditor().fill("My own words");
    await page.waitForTimeout(5000);
    assert.equal(await plainEditor().innerText(), "My own words");
    await page.keyboard.press("Escape");

    // An HTML e-mail designed on the template page arrives cleaned and is shown in the preview.
    await showPage(page, "Email Template");
    await button("Design with AI").click();
    await writeWithAi("e2e-page: a launch");
    await aiDialog().waitFor({ state: "detached" });
    await page.getByRole("tab", { name: "Preview", exact: true, selected: true }).waitFor();
    const preview = await page.locator("iframe.template-preview").getAttribute("srcdoc");
    assert.match(preview, /Spring launch/);
    assert.doesNotMatch(preview, /<script|onclick/);

    // Another provider brings its first model; removing the key switches the AI buttons off.
    await showPage(page, "Settings");
    await settingsTab("AI provider").click();
    await page.getByLabel("Model", { exact: true }).selectOption("gpt-5.6-sol");
    await page.getByRole("combobox", { name: "AI provider", exact: true }).selectOption("gemini");
    assert.equal(await page.getByLabel("Model", { exact: true }).inputValue(), "gemini-3.6-flash");
    await settingSwitch("Remove saved AI key").check();
    await saveSettings();
    await page.locator(".integration-status", { hasText: "Key required" }).waitFor();
    await showPage(page, "Email Template");
    assert.equal(await button("Design with AI").isDisabled(), true);
  },
);

function serviceAccountJson() {
  const { privateKey } = generateKeyPairSync("rsa", {
    modulusLength: 2048,
    privateKeyEncoding: { type: "pkcs8", format: "pem" },
    publicKeyEncoding: { type: "spki", format: "pem" },
  });
  return JSON.stringify({
    type: "service_account",
    client_email: "reader@quill-e2e.iam.gserviceaccount.com",
    private_key: privateKey,
    token_uri: "https://oauth2.googleapis.com/token",
  });
}

const workspaceItems = () =>
  page
    .locator(".sidebar section[aria-label='Workspace'] .nav-label, .office-navigation-pane .nav-item span")
    .allTextContents();
const card = (label) => page.locator(".counter-card", { hasText: label }).locator(".counter-value");
const cardShows = (label, value) =>
  page
    .locator(".counter-card", { hasText: label })
    .locator(".counter-value", { hasText: new RegExp(`^${value}$`) })
    .waitFor();
const chartNumbers = (selector, attribute) =>
  page
    .locator(`.analytics-chart ${selector}`)
    .evaluateAll((els, a) => els.map((e) => Number(e.getAttribute(a))), attribute);

test(
  "the Google Analytics page appears with its settings and shows the latest period's snapshot",
  { skip },
  async () => {
    await showPage(page, "Settings");
    await settingsTab("Google Analytics").click();
    await settingSwitch("Enable Google Analytics page").check();
    await page.getByLabel("GA4 Property ID", { exact: true }).fill("G-123456");
    assert.equal(await page.getByLabel("GA4 Property ID", { exact: true }).inputValue(), "123456");
    await saveSettings();
    assert.deepEqual(await workspaceItems(), ["Settings", "Help"]);

    await page.getByLabel("Service-account JSON", { exact: true }).fill(serviceAccountJson());
    await saveSettings();
    await page.locator(".integration-status", { hasText: "Service account protected" }).waitFor();
    assert.deepEqual(await workspaceItems(), ["Google Analytics", "Settings", "Help"]);

    // Day: 13 points, labels under every third one and the last.
    await showPage(page, "Google Analytics");
    await cardShows("Sessions", "1,234");
    assert.equal(await card("Page views").innerText(), "4,567");
    await page.getByText("12.5 key events").waitFor();
    assert.deepEqual(await page.locator(".analytics-axis text").allTextContents(), [
      "Dec 1",
      "Dec 4",
      "Dec 7",
      "Dec 10",
      "Dec 13",
    ]);
    assert.equal((await chartNumbers(".analytics-dot-sessions", "cx")).length, 13);
    await page.getByRole("img", { name: "57.1 percent new visitors and 42.9 percent returning visitors" }).waitFor();
    await page.locator(".data-table td", { hasText: "Spring sale" }).waitFor();
    assert.equal(await page.locator(".data-table td", { hasText: "(not set)" }).count(), 0);

    // Hourly is held; Day chosen again meanwhile is what stays on screen once the hourly answer has come.
    await button("Hourly").click();
    await button("Day").click();
    await page.waitForTimeout(4500);
    assert.equal(await card("Sessions").innerText(), "1,234");
    assert.equal(await button("Day").getAttribute("aria-pressed"), "true");

    // One hourly point stands in the middle.
    await button("Hourly").click();
    await cardShows("Sessions", "7");
    assert.deepEqual(await chartNumbers(".analytics-dot-sessions", "cx"), [424]);

    // A week without visitors shows the donut's placeholder; a failing refresh keeps the figures under the banner.
    await button("Week").click();
    await page.getByText("No visitor data was returned for this period.").waitFor();
    await cardShows("Sessions", "89");
    fake.say("fail");
    await button("Refresh data").click();
    await page.getByRole("alert").filter({ hasText: "Google Analytics could not load" }).waitFor();
    await page.getByText(/request failed \(403.*sufficient permissions/).waitFor();
    assert.equal(await card("Sessions").innerText(), "89");
    assert.equal(await page.locator(".analytics-axis text").count(), 2);
    fake.say("ok");
    await button("Refresh data").click();
    await page.getByRole("alert").filter({ hasText: "Google Analytics could not load" }).waitFor({ state: "detached" });

    // Removing the credentials takes the page away and leads back to the Dashboard.
    await showPage(page, "Settings");
    await settingsTab("Google Analytics").click();
    await settingSwitch("Remove Google Analytics credentials").check();
    await saveSettings();
    assert.deepEqual(await workspaceItems(), ["Settings", "Help"]);
  },
);
