// Accessibility of every built page in both layouts and both colour themes, checked with axe-core: no violation of
// any impact (contrast, names, landmarks, regions, ARIA), no rule set aside. Also that the page's text draws from
// one font family per language, and that Chinese text draws real glyphs, not empty boxes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import { after, before, test } from "node:test";
import {
  axeViolations,
  dictionary,
  installedSiblings,
  launchBrowser,
  openWorkspace,
  showPage,
  startSeededProgram,
} from "./harness.mjs";

const combinations = [
  { layout: "Office", theme: "Light mode" },
  { layout: "Office", theme: "Dark mode" },
  { layout: "Classic", theme: "Dark mode" },
  { layout: "Classic", theme: "Light mode" },
];
// The browser storage keys that the page reads before its first frame (the agreement gate has no settings yet).
const storedChoice = (combination) => ({
  "quillstone.layoutTheme": combination.layout.toLowerCase(),
  "quillstone.appearance": combination.theme === "Dark mode" ? "dark" : "light",
});

// Every page of the navigation, built or not yet (those show the workspace frame around an empty page).
const pages = [
  "Dashboard",
  "Contacts",
  "Suppression Contact",
  "Campaigns",
  "Inbox",
  "Accounts",
  "Auto Reply",
  "Email Template",
  "Spintax",
  "Verification tools",
  "Reports",
  "Settings",
  "Help",
  "Google Analytics",
];

let program;
let chromium;

// One sending account, so that the IMAP set-up dialog shows its form rather than its empty state.
// A second one with a mailbox, answered by an AI agent, so that the Auto Reply tabs show their cards, the dry run
// its form and the history its rows.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1),
       (2, 'Help desk', '127.0.0.1', 2525, 'starttls', 'two', 'help@example.test', 'help@example.test', 1);
INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (2, '127.0.0.1', 'two');
INSERT INTO auto_reply_agents (id, name, description, prompt, enabled) VALUES (1, 'Setup helper', 'setup', 'Help.', 1),
       (2, 'Old helper', '', 'Retired.', 0);
INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled) VALUES (2, 'ai', 1);
INSERT INTO auto_reply_account_agents (smtp_account_id, agent_id, priority) VALUES (2, 1, 0), (2, 2, 1);
INSERT INTO auto_reply_rules (id, name, priority, translations_json) VALUES
       (1, 'Holiday notice', 10, '{"en":{"subject":"","body":"We are away."},"fr":{"subject":"","body":""}}');
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES (1, 2, 1, 'x'), (2, 2, 2, 'x'),
       (3, 2, 3, 'x'), (4, 2, 4, 'x');
INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, agent_id, sender_email, subject, action,
                                status, detail) VALUES
       (1, 2, 'ai', 1, 'ann@example.com', 'Setup', 'reply', 'sent', ''),
       (2, 2, 'ai', 1, 'bob@example.com', 'Setup', 'reply', 'sent_with_warning', 'Note not written'),
       (3, 2, 'ai', 1, 'noreply@example.com', 'Report', 'skip', 'skipped', 'Automated sender'),
       (4, 2, 'ai', 1, 'cy@example.com', 'Help', 'reply', 'failed', 'Unable to reach the AI provider');
`;

// A sibling product installed, so that the Contact Sync tab shows its form rather than its empty line.
let siblings;

before(async () => {
  siblings = installedSiblings("a11y-siblings", ["Prowlmere"]);
  // With a keyring, so that the Google Analytics page can be offered (its credentials live there).
  program = await startSeededProgram(fixture, { env: { LOCALAPPDATA: siblings }, keyring: true });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  if (siblings) rmSync(siblings, { recursive: true, force: true });
});

// The violations on the page as it is now, one line each: impact, rule, target and summary.
async function violations(page, where) {
  const found = await axeViolations(page);
  return found.map((v) => `${where}: ${v.impact} ${v.rule} ${v.target}: ${v.summary.split("\n").slice(1).join(" ")}`);
}

// The off-hours tab with its marks shown (switch on, a blank reply, an empty business-hours range), then put back
// as it was, so that the next save of the appearance is not refused.
async function incompleteOffHours(page, where) {
  await page.locator(".settings-navigation").getByRole("tab", { name: "Off-hours auto reply", exact: true }).click();
  const enabled = page.locator(".settings-switch", { hasText: "Enable off-hours auto reply" }).getByRole("switch");
  const end = page.getByLabel("Business hours end", { exact: true });
  await enabled.check();
  await page.getByLabel("Language to add", { exact: true }).fill("fr");
  await page.getByRole("button", { name: "Add language", exact: true }).click();
  await end.fill("09:00");
  await page.locator(".language-card.is-invalid").waitFor();
  const found = await violations(page, where);
  await page.locator('.language-card[data-language="fr"]').getByRole("button", { name: "Remove language" }).click();
  await end.fill("17:00");
  await enabled.uncheck();
  return found;
}

// The unsubscribe tab with its marks shown (the switch on, a blank footer, one over 500 characters) and its preview
// drawn, then put back as it was.
async function markedUnsubscribe(page, where) {
  await page.locator(".settings-navigation").getByRole("tab", { name: "Unsubscribe monitoring", exact: true }).click();
  const enabled = page.locator(".settings-switch", { hasText: "Enable unsubscribe monitoring" }).getByRole("switch");
  const english = page.locator('.language-card[data-language="en"] textarea');
  const stored = await english.inputValue();
  await enabled.check();
  await page.getByLabel("Language to add", { exact: true }).fill("fr");
  await page.getByRole("button", { name: "Add language", exact: true }).click();
  await english.fill("x".repeat(501));
  await page.locator(".language-card.is-invalid").nth(1).waitFor();
  await page.locator(".unsubscribe-preview-frame").waitFor();
  const found = await violations(page, where);
  await page.locator('.language-card[data-language="fr"]').getByRole("button", { name: "Remove language" }).click();
  await english.fill(stored);
  await enabled.uncheck();
  return found;
}

// Every Auto Reply tab with its parts open: an agent in the editor, the dry-run form, an assignment's picker with a
// disabled agent marked, the history's rows.
async function autoReplyTabs(page, where) {
  const found = [];
  await showPage(page, "Auto Reply");
  for (const tab of await page.getByRole("tab").allTextContents()) {
    await page.getByRole("tab", { name: tab, exact: true }).click();
    if (tab === "AI agents") {
      await page.locator(".agent-card", { hasText: "Setup helper" }).click();
      await page.getByRole("heading", { name: "Managed resources" }).waitFor();
    }
    if (tab === "Account assignments") {
      await page.getByRole("button", { name: "Assigned AI agents" }).click();
      await page.locator(".worker-picker-list").waitFor();
    }
    found.push(...(await violations(page, where(`Auto Reply > ${tab}`))));
  }
  await page.getByRole("tab", { name: "AI agents", exact: true }).click();
  return found;
}

// Offers the Google Analytics page with credentials that cannot sign: its snapshot fails, so the page is checked
// with its error banner and its placeholders.
async function offerAnalytics(page) {
  await showPage(page, "Settings");
  await page.locator(".settings-navigation").getByRole("tab", { name: "Google Analytics", exact: true }).click();
  await page.locator(".settings-switch", { hasText: "Enable Google Analytics page" }).getByRole("switch").check();
  await page.getByLabel("GA4 Property ID", { exact: true }).fill("123456");
  const credentials = { client_email: "reader@quill-a11y.iam.gserviceaccount.com", private_key: "not a key" };
  await page.getByLabel("Service-account JSON", { exact: true }).fill(JSON.stringify(credentials));
  await page.getByRole("button", { name: "Save settings" }).click();
  await page.locator(".nav-item", { hasText: "Google Analytics" }).first().waitFor();
}

async function choose(page, combination) {
  await showPage(page, "Settings");
  await page.locator(".settings-navigation").getByRole("tab", { name: "Appearance", exact: true }).click();
  await page.getByRole("radio", { name: combination.layout }).check();
  await page.getByRole("radio", { name: combination.theme }).check();
  await page.getByRole("button", { name: "Save settings" }).click();
  const want = storedChoice(combination);
  await page.waitForFunction(
    ([layout, theme]) =>
      document.documentElement.dataset.layout === layout && document.documentElement.dataset.theme === theme,
    [want["quillstone.layoutTheme"], want["quillstone.appearance"]],
  );
  // Let the notice go, so that each page is checked as the user finds it.
  await page.locator(".notice").waitFor({ state: "detached", timeout: 15000 });
}

test("the agreement gate has no violation in either layout or theme", async () => {
  const found = [];
  for (const combination of combinations) {
    const context = await chromium.browser.newContext({ viewport: { width: 1280, height: 800 } });
    try {
      await context.addInitScript((stored) => {
        for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
      }, storedChoice(combination));
      const page = await context.newPage();
      await page.goto(program.address);
      await page.locator(".agreement-card").waitFor();
      found.push(...(await violations(page, `gate ${combination.layout}/${combination.theme}`)));
    } finally {
      await context.close();
    }
  }
  assert.deepEqual(found, []);
});

test("every built page, Settings tab, dialog and page frame has no violation in both layouts and themes", async () => {
  const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  const found = [];
  try {
    await openWorkspace(page, program.address);
    await offerAnalytics(page);
    for (const combination of combinations) {
      await choose(page, combination);
      const where = (name) => `${name} ${combination.layout}/${combination.theme}`;
      for (const label of pages) {
        await showPage(page, label);
        if (label === "Google Analytics") await page.getByRole("button", { name: "Refresh data" }).waitFor();
        found.push(...(await violations(page, where(label))));
        const banners = await page.getByRole("banner").count();
        if (banners !== 1) found.push(`${where(label)}: ${banners} banner landmarks`);
      }
      found.push(...(await autoReplyTabs(page, where)));
      await showPage(page, "Campaigns");
      await page.getByRole("button", { name: "New campaign", exact: true }).click();
      await page.getByRole("dialog").waitFor();
      found.push(...(await violations(page, where("campaign editor"))));
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await showPage(page, "Accounts");
      await page.getByRole("tab", { name: /Receive Account \(IMAP\)/ }).click();
      await page.locator("#accounts-panel-imap .panel").waitFor();
      found.push(...(await violations(page, where("Accounts > IMAP"))));
      await page
        .locator("#accounts-panel-imap .panel-actions")
        .getByRole("button", { name: "Add IMAP account" })
        .click();
      await page.getByRole("dialog").getByLabel("IMAP host", { exact: true }).waitFor();
      found.push(...(await violations(page, where("IMAP set-up dialog"))));
      await page.getByRole("button", { name: "What is an IMAP mailbox?" }).click();
      await page.getByRole("dialog", { name: "What is an IMAP mailbox?" }).waitFor();
      found.push(...(await violations(page, where("IMAP mailbox help"))));
      await page.getByRole("button", { name: "Got it" }).click();
      await page.getByRole("dialog").getByRole("button", { name: "Cancel" }).click();
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await showPage(page, "Settings");
      for (const tab of await page.locator(".settings-navigation-label").allTextContents()) {
        await page.locator(".settings-navigation").getByRole("tab", { name: tab }).click();
        found.push(...(await violations(page, where(`Settings > ${tab}`))));
      }
      await page.locator(".settings-navigation").getByRole("tab", { name: "Google Analytics", exact: true }).click();
      await page.getByRole("button", { name: "Setup guide" }).click();
      await page.getByRole("dialog", { name: "Connect Google Analytics" }).waitFor();
      found.push(...(await violations(page, where("Google Analytics setup guide"))));
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      await page.locator(".settings-navigation").getByRole("tab", { name: "About", exact: true }).click();
      await page.getByRole("button", { name: "License agreement" }).click();
      await page.getByRole("dialog").waitFor();
      found.push(...(await violations(page, where("licence agreement dialog"))));
      await page.keyboard.press("Escape");
      await page.getByRole("dialog").waitFor({ state: "detached" });
      found.push(...(await incompleteOffHours(page, where("Settings > Off-hours auto reply, incomplete"))));
      found.push(...(await markedUnsubscribe(page, where("Settings > Unsubscribe monitoring, marked"))));
      await page.locator(".settings-navigation").getByRole("tab", { name: "Contact Sync", exact: true }).click();
      await page.locator(".contact-sync-peers").waitFor();
      found.push(...(await violations(page, where("Settings > Contact Sync, a peer detected"))));
      await page
        .locator(".settings-navigation")
        .getByRole("tab", { name: "Prowlmere connection", exact: true })
        .click();
      await page.locator(".sibling-connection-account").first().waitFor();
      found.push(...(await violations(page, where("Settings > Prowlmere connection, an account to share"))));
    }
  } finally {
    await page.close();
  }
  assert.deepEqual(found, []);
});

test("a Chinese page draws distinct glyphs for distinct characters, none of them the missing-glyph box", async () => {
  const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await openWorkspace(page, program.address);
    await showPage(page, "Dashboard");
    await page.locator(".workspace-actions select").selectOption("zh-CN");
    await page.waitForFunction(() => document.documentElement.lang === "zh-CN");
    const drawn = await page.evaluate(() => {
      const font = getComputedStyle(document.querySelector(".workspace-heading h1")).fontFamily;
      const canvas = document.createElement("canvas");
      canvas.width = 64;
      canvas.height = 64;
      const context = canvas.getContext("2d", { willReadFrequently: true });
      context.font = `48px ${font}`;
      context.textBaseline = "top";
      // The bounding box of the ink and a hash of the pixels of one character.
      const draw = (text) => {
        const m = context.measureText(text);
        context.clearRect(0, 0, 64, 64);
        context.fillText(text, 4, 4);
        let hash = 0;
        for (const value of context.getImageData(0, 0, 64, 64).data) hash = (hash * 31 + value) >>> 0;
        const box = [
          m.actualBoundingBoxLeft,
          m.actualBoundingBoxRight,
          m.actualBoundingBoxAscent,
          m.actualBoundingBoxDescent,
        ];
        return { box: box.map((v) => Math.round(v * 10) / 10).join(","), hash };
      };
      // U+10FFFD is a private-use code point no font here covers: it draws the missing-glyph box.
      const heading = document.querySelector(".workspace-heading h1").textContent.trim();
      return { heading, one: draw(heading[0]), two: draw(heading[1]), missing: draw("\u{10FFFD}") };
    });
    assert.equal(drawn.heading, "仪表板");
    assert.notEqual(drawn.one.box, drawn.two.box, "two different characters measure the same");
    assert.notEqual(drawn.one.hash, drawn.two.hash);
    for (const glyph of [drawn.one, drawn.two])
      assert.notEqual(glyph.hash, drawn.missing.hash, "a character drew the missing-glyph box");
  } finally {
    await page.close();
  }
});

// The families of this machine that hold every one of `characters`, asked of fontconfig.
function familyCovers(family, characters) {
  const codes = [...new Set(characters)].map((c) => c.codePointAt(0).toString(16)).join(" ");
  const found = execFileSync("fc-list", [`${family}:charset=${codes}`, "family"], { encoding: "utf8" });
  return found.trim() !== "";
}

const generic = /^(system-ui|sans-serif|serif|monospace|-apple-system|ui-sans-serif)$/;
const installed = (family) => execFileSync("fc-list", [family, "family"], { encoding: "utf8" }).trim() !== "";

test("each language's texts draw from one font family: the first of the stack that is installed holds them all", async () => {
  const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await openWorkspace(page, program.address);
    for (const layout of ["office", "classic"])
      for (const language of ["en", "ms-MY", "zh-CN"]) {
        await page.evaluate(
          ([chosenLayout, code]) => {
            document.documentElement.dataset.layout = chosenLayout;
            document.documentElement.lang = code;
          },
          [layout, language],
        );
        const stack = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
        const families = stack.split(",").map((name) => name.trim().replace(/^"|"$/g, ""));
        // A generic name stands for a different family in each web view (WebKit passed over system-ui and drew
        // Latin text with the Chinese font): an installed named family must come before any.
        const first = families.find((name) => generic.test(name) || installed(name));
        assert.ok(first && !generic.test(first), `${layout} ${language}: ${stack} reaches a generic name first`);
        const words = dictionary(language);
        const text = Object.values(words).join("").replace(/\s/g, "");
        assert.ok(familyCovers(first, text), `${layout} ${language}: ${first} lacks some of the texts' characters`);
        // Latin text needs a Latin family: a Chinese one draws the apostrophe full width, a gap in "Quillstone’s".
        if (language !== "zh-CN") {
          const [apostrophe, letter] = await page.evaluate((family) => {
            const context = document.createElement("canvas").getContext("2d");
            context.font = `20px "${family}"`;
            return [context.measureText("\u2019").width, context.measureText("n").width];
          }, first);
          assert.ok(apostrophe < letter, `${layout} ${language}: ${first} draws a full-width apostrophe`);
        }
      }
  } finally {
    await page.close();
  }
});
