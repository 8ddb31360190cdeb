// How the page draws its controls, measured in the browser: a switch reaches 3:1 against what surrounds it, off
// and on, in both themes, and a disabled one differs from an off one; every disabled control looks disabled; text
// areas look like the other fields; a select, a date field and a placeholder are never cut and the Auto Reply lists'
// buttons never wrap, in both layouts, at a small and a large window, in the three languages; and the small pieces
// of the Settings page.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, test } from "node:test";
import {
  callCommand,
  chooseAppearance,
  dictionary,
  installedSiblings,
  launchBrowser,
  openWorkspace,
  showPage,
  startSeededProgram,
} from "./harness.mjs";

let program;
let chromium;
let siblings;

// Two receive accounts, one answered by two AI agents (so the order arrows show, the first "Move up" disabled),
// a rule, history rows, a list with a contact, and a draft campaign.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1),
       (2, 'Help desk', '127.0.0.1', 2525, 'starttls', 'two', 'help@example.test', 'help@example.test', 1);
INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (1, '127.0.0.1', 'one'), (2, '127.0.0.1', 'two');
INSERT INTO email_lists (id, name) VALUES (1, 'Newsletter');
INSERT INTO contacts (id, email, first_name, consent, verification_status, consent_source, status)
VALUES (1, 'ada@example.test', 'Ada', 'opt_in', 'valid', 'form', 'subscribed');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1);
INSERT INTO campaigns (id, name, subject, html_body, text_body, list_id, status)
VALUES (1, 'Spring sale', 'Spring is here', '<p>Hi</p>', 'Hi', 1, 'draft');
INSERT INTO auto_reply_agents (id, name, description, prompt, enabled) VALUES (1, 'Setup helper', 'setup', 'Help.', 1),
       (2, 'Billing helper', '', 'Bills.', 1);
INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled) VALUES (2, 'ai', 1);
INSERT INTO auto_reply_account_agents (smtp_account_id, agent_id, priority) VALUES (2, 1, 0), (2, 2, 1);
INSERT INTO auto_reply_rules (id, name, priority, translations_json) VALUES
       (1, 'Holiday notice', 10, '{"en":{"subject":"","body":"We are away."}}');
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES (1, 1, 1, 'x'), (2, 1, 2, 'x');
INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, sender_email, subject, action, status,
                                detail) VALUES
       (1, 1, 'rule', 'ann@example.com', 'Setup', 'reply', 'sent', 'Rule-based reply sent'),
       (2, 1, 'rule', 'noreply@example.com', 'Alert', 'skip', 'skipped', 'Automated, security, or marketing subject');
`;

before(async () => {
  // One sibling product installed: the Contact Sync tab lists it and, disabled, the ones that are not there.
  siblings = installedSiblings("controls-siblings", ["Prowlmere"]);
  program = await startSeededProgram(fixture, { env: { LOCALAPPDATA: siblings }, keyring: true });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  if (siblings) rmSync(siblings, { recursive: true, force: true });
});

async function useLanguage(page, language) {
  await openWorkspace(page, program.address);
  await callCommand(page, program.token, "set_language", { language });
  await openWorkspace(page, program.address);
}

const settingsTab = (page, name) =>
  page.locator(".settings-navigation").getByRole("tab", { name, exact: true }).click();

// Colours fade after a theme change or a new page: measure what is finally shown.
const settled = (page) =>
  page.evaluate(async () => {
    await new Promise((resolve) => setTimeout(resolve, 250));
    await Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => undefined)));
  });

// Each shown switch's contrasts, off or on as it stands: its outline or filled track against what lies behind it,
// and its knob against the track's inside; with its own opacity.
const switchContrasts = () => {
  const rgb = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const luminance = ({ r, g, b }) => {
    const linear = (c) => (c / 255 <= 0.03928 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const behind = (element) => {
    for (let box = element; box; box = box.parentElement) {
      const colour = rgb(getComputedStyle(box).backgroundColor);
      if (colour.a > 0) return colour;
    }
    return { r: 255, g: 255, b: 255, a: 1 };
  };
  return [...document.querySelectorAll(".switch-input")]
    .filter((input) => input.getClientRects().length > 0)
    .map((input) => {
      const style = getComputedStyle(input);
      const around = behind(input.parentElement);
      const fill = rgb(style.backgroundColor);
      const inside = fill.a > 0 ? fill : around;
      const track = fill.a > 0 ? fill : rgb(style.borderTopColor);
      return {
        name: input.getAttribute("aria-label") ?? input.closest("label, .settings-switch")?.textContent.slice(0, 30),
        checked: input.checked,
        disabled: input.disabled,
        opacity: Number(style.opacity),
        track: ratio(track, around),
        knob: ratio(rgb(getComputedStyle(input, "::after").backgroundColor), inside),
      };
    });
};

test("switches reach 3:1 off and on in both themes, and a disabled one is faded", async () => {
  const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  const found = [];
  try {
    await useLanguage(page, "en");
    for (const [layout, theme] of [
      ["Office", "Light mode"],
      ["Classic", "Dark mode"],
    ]) {
      await chooseAppearance(page, layout, theme);
      await showPage(page, "Settings");
      const measured = [];
      await settingsTab(page, "Desktop behavior");
      const background = page.getByRole("switch", { name: /Run in background/ });
      await settled(page);
      measured.push(...(await page.evaluate(switchContrasts)));
      // The same switch on, without saving.
      await background.click();
      await settled(page);
      measured.push(...(await page.evaluate(switchContrasts)).filter((s) => s.checked));
      await background.click();
      await settingsTab(page, "Contact Sync");
      await page.locator(".contact-sync-peer").first().waitFor();
      await settled(page);
      const sync = await page.evaluate(switchContrasts);
      measured.push(...sync);
      assert.ok(measured.some((s) => s.checked) && measured.some((s) => !s.checked), "on and off switches shown");
      const enabledOff = measured.find((s) => !s.checked && !s.disabled);
      assert.ok(
        sync.some((s) => s.disabled),
        "a disabled switch shown",
      );
      for (const s of measured) {
        const where = `${layout}/${theme} ${s.name} (${s.checked ? "on" : "off"}${s.disabled ? ", disabled" : ""})`;
        if (s.disabled) {
          if (s.opacity > enabledOff.opacity * 0.7) found.push(`${where}: drawn like an enabled one`);
          continue;
        }
        if (s.track < 3) found.push(`${where}: track ${s.track.toFixed(2)}:1`);
        if (s.knob < 3) found.push(`${where}: knob ${s.knob.toFixed(2)}:1`);
      }
    }
  } finally {
    await page.close();
  }
  assert.deepEqual(found, []);
});

// Disabled controls that do not look it (not faded, or without the not-allowed cursor), and text areas that do not
// take the fields' face, size, padding and border (the message editor's source and code fields use a fixed-width
// face on purpose).
const controlLooks = () => {
  const problems = [];
  const shown = (element) => element.getClientRects().length > 0 && !element.closest(".visually-hidden");
  const name = (element) =>
    element.getAttribute("aria-label") || element.textContent.trim().slice(0, 30) || element.outerHTML.slice(0, 60);
  for (const control of document.querySelectorAll(
    "button:disabled, input:disabled, select:disabled, textarea:disabled",
  )) {
    if (!shown(control)) continue;
    let opacity = 1;
    for (let box = control; box; box = box.parentElement) opacity *= Number(getComputedStyle(box).opacity);
    if (opacity > 0.6) problems.push(`disabled "${name(control)}" is not faded`);
    if (getComputedStyle(control).cursor !== "not-allowed")
      problems.push(`disabled "${name(control)}" keeps its cursor`);
  }
  const field = document.querySelector('input[type="text"], input:not([type])');
  const fieldStyle = field && getComputedStyle(field);
  const body = getComputedStyle(document.body);
  for (const area of document.querySelectorAll("textarea")) {
    if (!shown(area) || area.matches(".editor-source, .code-field")) continue;
    const style = getComputedStyle(area);
    const label = area.labels?.[0]?.textContent.trim() ?? name(area);
    if (style.fontFamily !== body.fontFamily) problems.push(`text area "${label}" draws in ${style.fontFamily}`);
    if (style.fontSize !== body.fontSize) problems.push(`text area "${label}" is ${style.fontSize}`);
    if (parseFloat(style.paddingLeft) < 4 || parseFloat(style.paddingTop) < 4)
      problems.push(`text area "${label}" has no padding`);
    if (fieldStyle && style.borderTopColor !== fieldStyle.borderTopColor)
      problems.push(
        `text area "${label}" has a ${style.borderTopColor} border, the fields ${fieldStyle.borderTopColor}`,
      );
  }
  return problems;
};

// Fields drawn narrower than their text: a select than its longest option or the one it shows, a date field than
// its date, a text field than its placeholder. A field's own width is compared with a copy of it that nothing
// around limits.
const narrowFields = () => {
  const problems = [];
  const shown = (element) => element.getClientRects().length > 0 && !element.closest(".visually-hidden");
  const name = (element) =>
    element.getAttribute("aria-label") || element.labels?.[0]?.textContent.trim() || element.placeholder || "";
  const free = (element, change = () => {}) => {
    const copy = element.cloneNode(true);
    copy.removeAttribute("id");
    change(copy);
    Object.assign(copy.style, { position: "absolute", width: "auto", minWidth: "0", maxWidth: "none" });
    Object.assign(copy.style, { height: "auto", minHeight: "0", paddingTop: "0", paddingBottom: "0" });
    copy.style.visibility = "hidden";
    element.after(copy);
    const { width } = copy.getBoundingClientRect();
    // The height its text needs, inside its own padding and border.
    const height = copy.clientHeight + parseFloat(getComputedStyle(element).paddingTop) * 2;
    copy.remove();
    return { width, height };
  };
  // The width a search box keeps for its clear button, shown or not: how much further a long value scrolls in it
  // than in a plain text box of the same width.
  const clearButton = (input) => {
    const scrolled = (type) => {
      const copy = input.cloneNode();
      copy.removeAttribute("id");
      copy.type = type;
      copy.value = "m".repeat(200);
      Object.assign(copy.style, { position: "absolute", visibility: "hidden", width: `${input.offsetWidth}px` });
      input.after(copy);
      copy.scrollLeft = 1e6;
      const left = copy.scrollLeft;
      copy.remove();
      return left;
    };
    return input.type === "search" ? scrolled("search") - scrolled("text") : 0;
  };
  const canvas = document.createElement("canvas").getContext("2d");
  for (const select of document.querySelectorAll("select")) {
    if (!shown(select)) continue;
    const showing = select.selectedOptions[0]?.text ?? "";
    const all = free(select);
    const one = free(select, (copy) => copy.replaceChildren(new Option(showing)));
    const need = Math.max(all.width, one.width);
    const { width } = select.getBoundingClientRect();
    if (width + 1 < need) problems.push(`select "${name(select)}" is ${Math.round(width)} of ${Math.round(need)} px`);
    if (select.clientHeight + 1 < one.height)
      problems.push(`select "${name(select)}" is ${select.clientHeight} of ${Math.round(one.height)} px high`);
  }
  for (const date of document.querySelectorAll('input[type="date"]')) {
    if (!shown(date)) continue;
    const need = free(date).width;
    const { width } = date.getBoundingClientRect();
    if (width + 1 < need) problems.push(`date "${name(date)}" is ${Math.round(width)} of ${Math.round(need)} px`);
  }
  for (const input of document.querySelectorAll("input[placeholder], textarea[placeholder]")) {
    if (!shown(input) || input.value !== "" || input.placeholder === "") continue;
    const style = getComputedStyle(input);
    canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const text = canvas.measureText(input.placeholder).width;
    const room =
      input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - clearButton(input);
    // A multi-line box wraps its placeholder; only a single line is cut.
    if (input.tagName === "INPUT" && room + 1 < text)
      problems.push(`placeholder "${input.placeholder}" has ${Math.round(room)} of ${Math.round(text)} px`);
  }
  return problems;
};

// The Auto Reply lists' buttons keep their label on one line inside their panel, and the radios of a segmented box
// keep clear of its border.
const panelProblems = () => {
  const problems = [];
  for (const button of document.querySelectorAll(".agent-list-panel > .panel-header > .button")) {
    // The lines its text takes (an icon beside it sits on its own baseline).
    const tops = [...button.childNodes]
      .filter((node) => node.nodeType === Node.TEXT_NODE && node.data.trim() !== "")
      .flatMap((node) => {
        const range = document.createRange();
        range.selectNodeContents(node);
        return [...range.getClientRects()].map((rect) => Math.round(rect.top));
      });
    const lines = new Set(tops).size;
    if (lines > 1) problems.push(`"${button.textContent.trim()}" takes ${lines} lines`);
    const panel = button.closest(".panel").getBoundingClientRect();
    if (button.getBoundingClientRect().right > panel.right)
      problems.push(`"${button.textContent.trim()}" leaves its panel`);
  }
  for (const box of document.querySelectorAll(".segmented")) {
    const outer = box.getBoundingClientRect();
    for (const radio of box.querySelectorAll('input[type="radio"]')) {
      const inner = radio.getBoundingClientRect();
      const room = Math.min(inner.left - outer.left, inner.top - outer.top, outer.bottom - inner.bottom);
      if (room < 4) problems.push(`a radio lies ${room.toFixed(1)} px from its box's border`);
    }
  }
  return problems;
};

// The pages and parts in which fields and disabled controls are measured, each shown by `open`.
const views = [
  ["Dashboard", async () => {}],
  ["Contacts", async (page) => page.locator(".contacts-table tbody tr").first().waitFor()],
  [
    "Contacts > contact dialog",
    async (page, t) => {
      await page.getByRole("button", { name: t("Add contact"), exact: true }).click();
      await page.getByRole("dialog").waitFor();
    },
  ],
  ["Campaigns", async () => {}],
  [
    "Campaigns > campaign editor",
    async (page, t) => {
      await page.getByRole("button", { name: t("New campaign"), exact: true }).click();
      await page.getByRole("dialog").locator(".editor-toolbar").first().waitFor();
    },
  ],
  ["Inbox", async () => {}],
  ["Accounts", async () => {}],
  ["Auto Reply", async (page) => page.locator(".agent-card").first().click()],
  [
    "Auto Reply > Rule builder",
    async (page, t) => {
      await page.getByRole("tab", { name: t("Rule builder") }).click();
      await page.locator(".rule-tester summary").click();
    },
  ],
  [
    "Auto Reply > Account assignments",
    async (page, t) => {
      await page.getByRole("tab", { name: t("Account assignments") }).click();
      await page.locator(".chosen-worker").first().waitFor();
    },
  ],
  [
    "Auto Reply > History",
    async (page, t) => {
      await page.getByRole("tab", { name: t("History"), exact: true }).click();
      await page.locator(".history-table tbody tr").first().waitFor();
    },
  ],
  [
    "Email Template",
    async (page, t) => {
      await page.getByRole("tab", { name: t("Visual & HTML"), exact: true }).click();
      await page.locator(".editor-toolbar").first().waitFor();
    },
  ],
  ["Spintax", async () => {}],
  ["Verification tools", async () => {}],
  ["Reports", async () => {}],
  ...[
    "General",
    "Desktop behavior",
    "Unsubscribe monitoring",
    "Off-hours auto reply",
    "Contact Sync",
    "Prowlmere connection",
    "AI provider",
    "Google Analytics",
    "Email signatures",
  ].map((tab) => [`Settings > ${tab}`, async (page, t) => settingsTab(page, t(tab))]),
  ["Help", async () => {}],
];

const sizes = [
  { width: 1024, height: 700 },
  { width: 1440, height: 900 },
];

for (const [layout, theme] of [
  ["Office", "Light mode"],
  ["Classic", "Dark mode"],
]) {
  test(`fields fit their text, list buttons their label, and disabled controls look disabled, ${layout}/${theme}`, async () => {
    const page = await chromium.browser.newPage({ viewport: sizes[0] });
    const found = [];
    try {
      await useLanguage(page, "en");
      await chooseAppearance(page, layout, theme);
      for (const language of ["en", "ms-MY", "zh-CN"]) {
        const words = dictionary(language);
        const t = (key) => {
          assert.ok(key in words, `no text for ${key}`);
          return words[key];
        };
        await useLanguage(page, language);
        for (const size of sizes) {
          await page.setViewportSize(size);
          for (const [view, open] of views) {
            await showPage(page, view.split(" > ")[0], t);
            await open(page, t);
            const where = `${language} ${size.width}x${size.height} ${view}`;
            found.push(...(await page.evaluate(narrowFields)).map((p) => `${where}: ${p}`));
            found.push(...(await page.evaluate(panelProblems)).map((p) => `${where}: ${p}`));
            // How a control is drawn does not change with the window's size.
            if (size === sizes[0]) found.push(...(await page.evaluate(controlLooks)).map((p) => `${where}: ${p}`));
            if ((await page.getByRole("dialog").count()) > 0) {
              await page.keyboard.press("Escape");
              await page.getByRole("dialog").waitFor({ state: "detached" });
            }
          }
        }
      }
    } finally {
      await page.close();
    }
    assert.deepEqual(found, []);
  });
}

test("the licence dialog's Close button keeps clear of the terms, and the Chinese connection count has its colon", async () => {
  const page = await chromium.browser.newPage({ viewport: { width: 1024, height: 700 } });
  try {
    const words = dictionary("zh-CN");
    await useLanguage(page, "zh-CN");
    await showPage(page, "Settings", (key) => words[key]);
    await settingsTab(page, words["Prowlmere connection"]);
    const grants = page.locator(".sibling-connection-grants");
    await grants.locator(".sibling-connection-count").waitFor();
    assert.match(await grants.innerText(), /^活动连接：\d+$/);

    await settingsTab(page, words["About"]);
    await page.getByRole("button", { name: words["License agreement"] }).click();
    const dialog = page.getByRole("dialog");
    const terms = await dialog.locator(".agreement-content").boundingBox();
    const close = await dialog.locator(".modal-actions .button").boundingBox();
    assert.ok(close.y - (terms.y + terms.height) >= 12, `Close lies ${close.y - (terms.y + terms.height)} px below`);
    await page.keyboard.press("Escape");
  } finally {
    await page.close();
  }
});
