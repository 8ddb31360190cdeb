// The Inbox page against the real program, a real IMAP peer (implicit TLS, certificate of a throw-away CA) and a
// real SMTP peer on loopback: a received message is read in its script-free frame, its attachment viewed and
// saved, its link opened only through the external address dialog, a reply sent and found under Sent Mail. The
// page passes axe-core in both layouts and themes and shows no text the dictionaries lack.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  axeViolations,
  callCommand,
  chooseAppearance,
  eventually,
  launchBrowser,
  openWorkspace,
  repoRoot,
  showPage,
  startProgram,
  startSmtpPeer,
} from "./harness.mjs";

let program;
let chromium;
let page;
let imap;
let smtp;
const work = mkdtempSync(path.join(tmpdir(), "quillstone-inbox-"));
const spool = mkdtempSync(path.join(tmpdir(), "quillstone-inbox-smtp-"));

const pixel = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
const notes = "Bernoulli numbers, step by step.";

// A message whose HTML tries a script, an event handler and a script address, with a stored inline picture and
// a text attachment; and a plain one.
function messages() {
  const date = new Date().toUTCString().replace("GMT", "+0000");
  const html = [
    '<html><body><p id="trap" onclick="document.body.dataset.ran=\'onclick\'">Click this paragraph</p>',
    "<script>document.body.dataset.ran='script'</script>",
    '<p><a id="bad" href="javascript:document.body.dataset.ran=\'link\'">Run the engine</a></p>',
    '<p><a id="good" href="https://example.test/engine">Engine page</a></p>',
    '<img id="logo" src="cid:logo@example.test" alt="Logo"></body></html>',
  ].join("\r\n");
  const first = [
    "From: Ada Lovelace <ada@example.test>",
    "To: me@example.test",
    "Subject: Engine notes",
    `Date: ${date}`,
    "Message-ID: <notes-1@example.test>",
    "MIME-Version: 1.0",
    'Content-Type: multipart/mixed; boundary="mixed"',
    "",
    "--mixed",
    'Content-Type: multipart/related; boundary="related"',
    "",
    "--related",
    "Content-Type: text/html; charset=utf-8",
    "",
    html,
    "--related",
    "Content-Type: image/png",
    "Content-Transfer-Encoding: base64",
    "Content-ID: <logo@example.test>",
    'Content-Disposition: inline; filename="logo.png"',
    "",
    pixel,
    "--related--",
    "--mixed",
    'Content-Type: text/plain; charset=utf-8; name="notes.txt"',
    'Content-Disposition: attachment; filename="notes.txt"',
    "",
    notes,
    "--mixed--",
    "",
  ].join("\r\n");
  const second = [
    "From: Grace Hopper <grace@example.test>",
    "To: me@example.test",
    "Subject: Weekly digest",
    `Date: ${date}`,
    "Message-ID: <digest-2@example.test>",
    "",
    "Nothing new this week.",
    "",
  ].join("\r\n");
  return [
    [1, [], first],
    [2, ["\\Seen"], second],
  ];
}

function makeCertificates() {
  const run = (line) => execFileSync("openssl", line.split(" "), { cwd: work, stdio: "ignore" });
  run("req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca");
  run("req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=server");
  writeFileSync(path.join(work, "server.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  run("x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext");
}

// scripts/test-imap-server.py over implicit TLS, user "user" with password "pass", serving the messages above.
const imapScript = `
import importlib.util, json, sys
spec = importlib.util.spec_from_file_location("peer", sys.argv[1])
peers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peers)
rows = json.load(open(sys.argv[4]))
mail = [(uid, tuple(flags), raw.encode()) for uid, flags, raw in rows]
peer = peers.start_peer(mode="tls", cert=sys.argv[2], key=sys.argv[3], lifetime=900,
                        mailboxes={"INBOX": peers.Mailbox(mail, 11)})
print(peer.port, flush=True)
sys.stdin.read()
peer.stop()
`;

function startPeer(command, args) {
  const child = spawn(command, args, { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) =>
      resolve({ port: Number(String(chunk).trim()), stop: () => child.stdin.end() }),
    );
    child.once("exit", (code) => reject(new Error(`${args[0]} exited with ${code}`)));
  });
}

const ipc = (name, args) => callCommand(page, program.token, name, args);

const spooled = () =>
  readdirSync(spool)
    .filter((name) => name.endsWith(".eml"))
    .sort((a, b) => parseInt(a) - parseInt(b))
    .map((name) => readFileSync(path.join(spool, name), "utf8"));

// One verified sending account on the SMTP peer whose inbox is the IMAP peer, set up through the commands the
// Accounts page uses.
async function connectAccounts() {
  const started = await ipc("begin_smtp_verification", {
    input: {
      id: null,
      name: "Desk",
      provider: "custom",
      host: "127.0.0.1",
      port: smtp.port,
      security: "none",
      username: "user",
      password: "pass",
      fromEmail: "me@example.test",
      replyToEmail: "",
      fromName: "Quill Desk",
      verificationRecipient: "owner@example.test",
      defaultLimit: 500,
    },
  });
  const code = await eventually(() => spooled()[0]?.match(/code is (\d{6})\./)?.[1], 40000);
  await ipc("confirm_smtp_verification", { input: { accountId: started.accountId, code } });
  await ipc("save_imap_account", {
    input: {
      smtpAccountId: started.accountId,
      host: "127.0.0.1",
      port: imap.port,
      security: "tls",
      username: "user",
      password: "pass",
      mailbox: "INBOX",
      useSmtpPassword: false,
      enabled: true,
    },
  });
}

before(async () => {
  makeCertificates();
  process.env.SSL_CERT_FILE = path.join(work, "ca.pem");
  delete process.env.SSL_CERT_DIR;
  const mailFile = path.join(work, "messages.json");
  writeFileSync(mailFile, JSON.stringify(messages()));
  imap = await startPeer("/usr/bin/python3", [
    "-c",
    imapScript,
    path.join(repoRoot, "scripts/test-imap-server.py"),
    path.join(work, "server.pem"),
    path.join(work, "server.key"),
    mailFile,
  ]);
  smtp = await startSmtpPeer(spool);
  program = await startProgram({ keyring: true });
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1400, height: 1000 } });
  await openWorkspace(page, program.address);
  await connectAccounts();
  // The shell read its sending accounts before there were any.
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  imap?.stop();
  smtp?.stop();
  rmSync(work, { recursive: true, force: true });
  rmSync(spool, { recursive: true, force: true });
});

const notice = (text) => page.locator(".notice", { hasText: text }).waitFor({ timeout: 20000 });
const row = (subject) => page.locator(".message-row").filter({ hasText: subject });
const reader = () => page.locator(".reader");
const dialog = () => page.getByRole("dialog");

async function openMessage(subject) {
  await row(subject).locator(".message-row-main").click();
  await reader().locator("h2", { hasText: subject }).waitFor();
}

test("a received message is read in a frame that runs nothing, with its picture, attachment and link", async () => {
  await showPage(page, "Inbox");
  await page.getByRole("button", { name: "Refresh", exact: true }).click();
  await page.locator(".notice", { hasText: /new messages synchronized\.|Inbox is up to date\./ }).waitFor();
  await row("Weekly digest").waitFor();
  assert.match(await row("Engine notes").getAttribute("class"), /is-unread/);
  await openMessage("Engine notes");
  await page.locator(".message-row.is-unread").waitFor({ state: "detached" });

  const element = page.locator("iframe.message-frame");
  assert.equal(await element.getAttribute("sandbox"), "");
  const frame = page.frameLocator("iframe.message-frame");
  // Layout inside the script-free frame cannot be measured from the test, so the clicks reach the elements as
  // events rather than through the pointer.
  const clickInFrame = (selector) => frame.locator(selector).dispatchEvent("click");
  // The stored picture arrives after the text and reloads the frame; the clicks wait for that, since a link's
  // click would otherwise stand in for that reload and leave the frame as it was.
  await eventually(async () => /^data:image\/png;base64,/.test(await frame.locator("#logo").getAttribute("src")));
  await clickInFrame("#trap");
  await clickInFrame("#bad");
  await clickInFrame("#good");
  assert.equal(await frame.locator("script").count(), 0);
  assert.equal(await frame.locator("[onclick]").count(), 0);
  assert.equal(await frame.locator("#bad").getAttribute("href"), null);
  assert.equal(await frame.locator("body[data-ran]").count(), 0);
  // A link inside the frame opens nothing by itself: no new window, no address handed to the desktop.
  assert.equal(chromium.browser.contexts()[0].pages().length, 1);
  assert.deepEqual(program.openedLinks(), []);

  await page.locator(".message-links summary").click();
  await page.getByRole("button", { name: "https://example.test/engine" }).click();
  await dialog().getByRole("button", { name: "Open now" }).click();
  await eventually(() => program.openedLinks().includes("https://example.test/engine"));

  // The text attachment: shown as text, then saved where the user says.
  const attachment = page.locator(".attachment-row").filter({ hasText: "notes.txt" });
  await attachment.getByRole("button", { name: "View attachment" }).click();
  await dialog().locator(".attachment-text-preview", { hasText: notes }).waitFor();
  await dialog().locator(".modal-actions").getByRole("button", { name: "Close" }).click();
  await dialog().waitFor({ state: "detached" });
  const saved = path.join(work, "saved-notes.txt");
  await attachment.getByRole("button", { name: "Download attachment" }).click();
  const save = page.getByRole("dialog", { name: "Save file" });
  assert.equal(
    await save.getByRole("textbox").inputValue(),
    path.join(path.dirname(program.databasePath), "exports", "notes.txt"),
  );
  await save.getByRole("textbox").fill(saved);
  await save.getByRole("button", { name: "Save", exact: true }).click();
  await notice(`Attachment saved to ${saved}`);
  assert.equal(readFileSync(saved, "utf8").trim(), notes);
});

test("a reply goes out through the sending account and is listed under Sent Mail", async () => {
  await openMessage("Engine notes");
  await reader().getByRole("button", { name: "Reply", exact: true }).click();
  const compose = page.getByRole("dialog", { name: "Reply to message" });
  assert.equal(await compose.getByLabel("To", { exact: true }).inputValue(), "ada@example.test");
  assert.equal(await compose.getByLabel("Recipient name", { exact: true }).inputValue(), "Ada Lovelace");
  assert.equal(await compose.getByLabel("Subject", { exact: true }).inputValue(), "Re: Engine notes");
  const send = compose.getByRole("button", { name: "Send message" });
  assert.equal(await send.isDisabled(), true);
  await compose.getByRole("textbox", { name: "Visual editor" }).fill("Thank you, Ada.");
  await send.click();
  await notice("Email sent successfully.");
  await compose.waitFor({ state: "detached" });
  const sent = await eventually(() => spooled().find((text) => text.includes("Re: Engine notes")));
  assert.match(sent, /^To: .*ada@example\.test/m);
  assert.match(sent, /Thank you, Ada\./);

  await page
    .getByRole("navigation", { name: "Mail folders" })
    .getByRole("button", { name: /Sent Mail/ })
    .click();
  await page.locator(".message-list-head h2", { hasText: "Sent Mail" }).waitFor();
  await row("Re: Engine notes").locator(".message-sender", { hasText: "ada@example.test" }).waitFor();
  await openMessage("Re: Engine notes");
  await reader().locator(".reader-lines", { hasText: "Sent from" }).waitFor();
  assert.equal(await reader().getByRole("button", { name: "Move to Spam" }).count(), 0);
  assert.equal(await reader().getByRole("button", { name: "Block sender" }).count(), 0);
});

// Every text the page shows outside the user's and the outside world's values, and the names it gives controls.
async function shownTexts() {
  return page.evaluate(() => {
    // The translator's own skip zones, and marks hidden from assistive technology (symbols such as "B" or "↑").
    const skip = (element) =>
      !!element?.closest('[data-i18n-skip], .editor-canvas, .editor-source, script, style, [aria-hidden="true"]');
    const texts = new Set();
    const root = document.querySelector(".page-content--inbox");
    const roots = [root, ...document.querySelectorAll('[role="dialog"]')].filter(Boolean);
    for (const top of roots) {
      const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.nodeType === Node.TEXT_NODE) {
          if (!skip(node.parentElement) && node.data.trim() !== "") texts.add(node.data.trim());
        } else if (!skip(node)) {
          for (const name of ["aria-label", "placeholder", "title"]) {
            const value = node.getAttribute(name);
            if (value && value.trim() !== "") texts.add(value.trim());
          }
        }
      }
    }
    return [...texts];
  });
}

function untranslated(texts) {
  const english = JSON.parse(readFileSync(path.join(repoRoot, "locales/en.json"), "utf8"));
  const patterns = Object.keys(english)
    .filter((key) => key.includes("{{"))
    .map((key) => new RegExp(`^${key.replace(/[.*+?^${}()|[\]\\]/g, "\\$&").replace(/\\\{\\\{\w+\\\}\\\}/g, ".+?")}$`));
  return texts.filter(
    (text) => !(text in english) && !patterns.some((p) => p.test(text)) && !/^[\d\s\p{P}\p{S}]*$/u.test(text),
  );
}

test("the page and its dialogs pass axe-core in both layouts and themes and show only dictionary texts", async () => {
  const problems = [];
  for (const [layout, theme] of [
    ["Office", "Dark mode"],
    ["Classic", "Light mode"],
    ["Classic", "Dark mode"],
    ["Office", "Light mode"],
  ]) {
    await chooseAppearance(page, layout, theme);
    await showPage(page, "Inbox");
    await openMessage("Engine notes");
    await page.locator(".message-links summary").click();
    const where = `${layout}, ${theme}`;
    problems.push(...(await axeViolations(page)).map((v) => `${where}: ${v.rule} ${v.target}`));
    problems.push(...untranslated(await shownTexts()).map((text) => `${where}: not in the dictionaries: ${text}`));
    await page.getByRole("button", { name: "Compose", exact: true }).click();
    const compose = page.getByRole("dialog", { name: "New message" });
    await compose.getByRole("button", { name: "Cc", exact: true }).click();
    await compose.getByLabel("To", { exact: true }).fill("nobody@example.test");
    await compose.getByText("Contact not found").waitFor();
    problems.push(...(await axeViolations(page)).map((v) => `${where}, compose: ${v.rule} ${v.target}`));
    problems.push(
      ...untranslated(await shownTexts()).map((text) => `${where}, compose: not in the dictionaries: ${text}`),
    );
    await compose.getByRole("button", { name: "Cancel" }).click();
    await compose.waitFor({ state: "detached" });
  }
  assert.deepEqual(problems, []);
});
