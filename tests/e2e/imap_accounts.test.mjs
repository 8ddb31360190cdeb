// The receive tab of the Accounts page against the real program and a real IMAP peer on loopback (implicit TLS,
// certificate of a throw-away CA): an inbox is connected only after its connection test passes and is synchronised
// right away, the order set through the program is the order shown and exported, and an import file is tested
// row by row.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { callCommand, launchBrowser, openWorkspace, repoRoot, showPage, startSeededProgram } from "./harness.mjs";

let program;
let chromium;
let page;
let imap;
const pki = mkdtempSync(path.join(tmpdir(), "quillstone-pki-"));

// Three sending accounts on the peer's host; the third gets its inbox only through the import.
const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient,
                           is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1),
       (2, 'Relay two', '127.0.0.1', 2525, 'starttls', 'two', 'two@example.test', 'two@example.test', 1),
       (3, 'Relay three', '127.0.0.1', 2525, 'starttls', 'three', 'three@example.test', 'three@example.test', 1);
`;

// A CA the program trusts through SSL_CERT_FILE and a server certificate for 127.0.0.1 signed by it.
function makeCertificates() {
  const run = (line) => execFileSync("openssl", line.split(" "), { cwd: pki, stdio: "ignore" });
  run("req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=test-ca");
  run("req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=server");
  writeFileSync(path.join(pki, "server.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  run("x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile server.ext");
}

// scripts/test-imap-server.py over implicit TLS, user "user" with password "pass", three messages of which the
// first is read.
const peerScript = `
import importlib.util, sys
spec = importlib.util.spec_from_file_location("peer", sys.argv[1])
peers = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peers)
messages = [(n, ("\\\\Seen",) if n == 1 else (), f"Subject: message {n}\\r\\n\\r\\nbody {n}\\r\\n".encode())
            for n in (1, 2, 3)]
peer = peers.start_peer(mode="tls", cert=sys.argv[2], key=sys.argv[3], lifetime=900,
                        mailboxes={"INBOX": peers.Mailbox(messages, 7)})
print(peer.port, flush=True)
sys.stdin.read()
peer.stop()
`;

async function startImapPeer() {
  const child = spawn(
    "/usr/bin/python3",
    [
      "-c",
      peerScript,
      path.join(repoRoot, "scripts/test-imap-server.py"),
      path.join(pki, "server.pem"),
      path.join(pki, "server.key"),
    ],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const port = await new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => resolve(Number(String(chunk).trim())));
    child.once("exit", (code) => reject(new Error(`the IMAP peer exited with ${code}`)));
  });
  return { port, stop: () => child.stdin.end() };
}

before(async () => {
  makeCertificates();
  process.env.SSL_CERT_FILE = path.join(pki, "ca.pem");
  delete process.env.SSL_CERT_DIR;
  imap = await startImapPeer();
  program = await startSeededProgram(fixture, { keyring: true });
  chromium = await launchBrowser();
  page = await chromium.browser.newPage({ viewport: { width: 1280, height: 900 } });
  await openWorkspace(page, program.address);
});

after(async () => {
  await chromium?.close();
  await program?.stop();
  imap?.stop();
  rmSync(pki, { recursive: true, force: true });
});

const dialog = () => page.getByRole("dialog");
const field = (label) => dialog().getByLabel(label, { exact: true });
const notice = (text) => page.locator(".notice", { hasText: text }).waitFor({ timeout: 20000 });
const rows = () => page.locator("#accounts-panel-imap .account-row");
const names = async () => (await rows().locator(".account-identity strong").allInnerTexts()).map((t) => t.trim());

const ipc = (name, args) => callCommand(page, program.token, name, args);

async function showReceiveTab() {
  await showPage(page, "Accounts");
  await page.getByRole("tab", { name: /Receive Account \(IMAP\)/ }).click();
  await page.locator("#accounts-panel-imap .panel").waitFor();
}

async function connect(sendingAccount, password) {
  await page.locator("#accounts-panel-imap .panel-actions").getByRole("button", { name: "Add IMAP account" }).click();
  await field("Sending account").selectOption({ label: sendingAccount });
  await field("IMAP host").fill("127.0.0.1");
  await field("Port").fill(String(imap.port));
  await field("Security").selectOption("tls");
  await field("Mailbox").fill("INBOX");
  await field("IMAP username").fill("user");
  await dialog().getByRole("checkbox").uncheck();
  await field("IMAP password").fill(password);
  await dialog().getByRole("button", { name: "Test and save" }).click();
}

test("an inbox is connected after its connection test, reordered, exported and imported", async () => {
  await showReceiveTab();
  await page.getByText("No receive accounts").waitFor();

  // A refused login keeps the dialog open and stores nothing.
  await connect("Relay one · one@example.test", "wrong");
  await page.locator(".notice--error", { hasText: /IMAP authentication failed: / }).waitFor({ timeout: 20000 });
  await dialog().getByRole("button", { name: "Test and save" }).waitFor();
  assert.deepEqual(await ipc("list_imap_accounts"), []);
  await dialog().getByRole("button", { name: "Cancel" }).click();

  await connect("Relay one · one@example.test", "pass");
  await notice("IMAP account connected and synchronized.");
  await connect("Relay two · two@example.test", "pass");
  await rows().nth(1).waitFor();
  assert.deepEqual(await names(), ["Relay one", "Relay two"]);
  const first = (await rows().first().innerText()).replace(/\s+/g, " ");
  assert.match(
    first,
    new RegExp(`one@example\\.test · user 127\\.0\\.0\\.1:${imap.port} Mailbox: INBOX TLS connected`),
  );
  assert.match(first, /2 unread · 3 messages/);

  // The page has no reorder control; the order the program keeps is the order shown after a new visit.
  const reordered = await ipc("reorder_imap_accounts", { accountIds: [2, 1] });
  assert.deepEqual(
    reordered.map((a) => a.smtpAccountId),
    [2, 1],
  );
  await showPage(page, "Dashboard");
  await showReceiveTab();
  await page.getByText("Relay two").first().waitFor();
  assert.deepEqual(await names(), ["Relay two", "Relay one"]);

  // Export through the page's own save dialog (no native window here): in the kept order, without passwords.
  const exported = path.join(program.home, "imap.csv");
  await page.getByRole("button", { name: "Export CSV" }).click();
  await page.getByRole("dialog", { name: "Save file" }).getByRole("textbox").fill(exported);
  await page.getByRole("button", { name: "Save", exact: true }).click();
  await notice(`IMAP accounts exported without passwords to ${exported}`);
  const lines = readFileSync(exported, "utf8").trim().split(/\r?\n/);
  assert.deepEqual(lines, [
    "account_name,account_email,host,port,security,username,password,mailbox,use_smtp_password,enabled",
    `Relay two,two@example.test,127.0.0.1,${imap.port},tls,user,,INBOX,false,true`,
    `Relay one,one@example.test,127.0.0.1,${imap.port},tls,user,,INBOX,false,true`,
  ]);

  // Each imported row is connection-tested: one new inbox, one update that keeps its stored password, and two
  // rows refused (a wrong password, an address no sending account has).
  const imported = path.join(program.home, "imap-import.csv");
  writeFileSync(
    imported,
    [
      lines[0],
      `Relay three,three@example.test,127.0.0.1,${imap.port},tls,user,pass,INBOX,false,true`,
      lines[2],
      `Relay two,two@example.test,127.0.0.1,${imap.port},tls,user,wrong,INBOX,false,true`,
      `Nobody,nobody@example.test,127.0.0.1,${imap.port},tls,user,pass,INBOX,false,true`,
    ].join("\n") + "\n",
  );
  await page.locator('#accounts-panel-imap input[type="file"]').setInputFiles(imported);
  await notice("IMAP import finished: 1 added, 1 updated, 2 invalid.");
  await rows().nth(2).waitFor();
  assert.deepEqual(await names(), ["Relay two", "Relay one", "Relay three"]);
});
