// The one set-up of the end-to-end tests: starts `quillstone --headless` with its own XDG folders and drives its
// page in Debian's Chromium. The printed address carries the launch secret in its fragment
// (http://127.0.0.1:<port>/#token=<secret>); the page takes it from there and sends it as a bearer header.
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import "./session_guard.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
const { chromium } = await import(path.join(repoRoot, "frontend/node_modules/playwright-core/index.mjs"));

// One of the dictionaries the program ships (locales/<code>.json).
export const dictionary = (code) => JSON.parse(readFileSync(path.join(repoRoot, `locales/${code}.json`), "utf8"));

// A new folder to give the program as LOCALAPPDATA, with each named sibling product installed under Programs/ as
// its installer lays it out; the caller removes it.
export function installedSiblings(prefix, names) {
  const folder = mkdtempSync(path.join(tmpdir(), `quillstone-${prefix}-`));
  for (const name of names) {
    mkdirSync(path.join(folder, "Programs", name), { recursive: true });
    writeFileSync(path.join(folder, "Programs", name, `${name}.exe`), "MZ");
  }
  return folder;
}

export function binaryPath() {
  return process.env.QUILLSTONE_BINARY ?? path.join(repoRoot, "build/src/app/quillstone");
}

// The program hands web links to `xdg-open`; in tests a stand-in earlier on PATH records them instead of starting
// a browser.
function linkRecorder(home) {
  const bin = path.join(home, "bin");
  mkdirSync(bin, { recursive: true });
  const script = path.join(bin, "xdg-open");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${path.join(home, "opened-links.txt")}"\n`);
  chmodSync(script, 0o755);
  return bin;
}

// The desktop session of a process the tests start: runtime and temporary folders of its own inside `home` (0700,
// removed with it), no display, and a session bus that leads nowhere.
function privateSession(home) {
  const session = {
    XDG_RUNTIME_DIR: path.join(home, "run"),
    TMPDIR: path.join(home, "tmp"),
    DISPLAY: "",
    WAYLAND_DISPLAY: "",
    DBUS_SESSION_BUS_ADDRESS: "unix:path=" + path.join(home, "no-bus"),
  };
  for (const folder of [session.XDG_RUNTIME_DIR, session.TMPDIR]) mkdirSync(folder, { recursive: true, mode: 0o700 });
  return session;
}

// Starts the program and resolves once it has printed its address. Pass the `home` of an earlier run (stopped
// with `keepHome`) to start again on the same data. With `keyring: true` the program runs on a private session
// bus with a throw-away, unlocked GNOME Keyring (scripts/test-keyring), for pages that store passwords.
// `env` adds variables (one set to undefined is left out); `wrapper` is a command line the program starts through.
export async function startProgram(options = {}) {
  const home = options.home ?? mkdtempSync(path.join(tmpdir(), "quillstone-e2e-"));
  const env = {
    ...process.env,
    PATH: `${linkRecorder(home)}:${process.env.PATH ?? "/usr/bin:/bin"}`,
    ...privateSession(home),
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    // Web requests of the program (the update check) end at a closed loopback port instead of the internet.
    https_proxy: "http://127.0.0.1:9",
    HTTPS_PROXY: "http://127.0.0.1:9",
    no_proxy: "127.0.0.1,::1,localhost",
    NO_PROXY: "127.0.0.1,::1,localhost",
    // Further variables of the test, such as where sibling products keep their files.
    ...options.env,
  };
  const wrapper = options.wrapper ?? [];
  let child;
  if (options.keyring) {
    // Inside its own process group, so that stopping it also ends the bus and the keyring daemon.
    env.QUILL_TEST_KEYRING_BUS = "1";
    const keyring = path.join(repoRoot, "scripts/test-keyring");
    const [command, ...args] = [...wrapper, "dbus-run-session", "--", keyring, binaryPath(), "--headless"];
    child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  } else {
    const [command, ...args] = [...wrapper, binaryPath(), "--headless"];
    child = spawn(command, args, { env, stdio: ["ignore", "pipe", "pipe"] });
  }
  const signal = (name) => (options.keyring ? process.kill(-child.pid, name) : child.kill(name));
  let output = "";
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed; stderr: ${errors}`)), 15000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = output.match(/http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}/);
      if (match) {
        clearTimeout(timer);
        resolve(match[0]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`quillstone exited with ${code}; stderr: ${errors}`));
    });
  });
  return {
    address,
    // The page's origin, without the secret.
    origin: new URL(address).origin,
    token: new URL(address).hash.slice("#token=".length),
    home,
    child,
    // The database file of this run's data folder.
    databasePath: path.join(home, "data", "com.quillstone.desktop", "quillstone.sqlite3"),
    // The web links handed to the desktop's link handler so far, oldest first.
    openedLinks() {
      const file = path.join(home, "opened-links.txt");
      return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
    },
    async stop({ keepHome = false } = {}) {
      if (child.exitCode === null) {
        signal("SIGTERM");
        await new Promise((resolve) => {
          const timer = setTimeout(() => {
            signal("SIGKILL");
            resolve();
          }, 5000);
          child.on("exit", () => {
            clearTimeout(timer);
            resolve();
          });
        });
      }
      // With the keyring the child is the session bus's runner, which can end before the program it started:
      // nothing of the group may still be writing into the home when it is removed.
      if (options.keyring) await groupEnded(child.pid);
      if (!keepHome) rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    },
  };
}

// Waits until no process of the group is left, killing what remains after 5 seconds; gives up after 10.
async function groupEnded(group) {
  // A signal to a group that has ended throws.
  const send = (name) => {
    try {
      process.kill(-group, name);
      return true;
    } catch {
      return false;
    }
  };
  for (let waited = 0; send(0) && waited < 10000; waited += 50) {
    if (waited === 5000) send("SIGKILL");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Runs an SQL script on a program's database: on a stopped program's, or beside a running one (it waits for the
// program's writes).
export function runSql(databasePath, script) {
  execFileSync("/usr/bin/python3", [
    "-c",
    "import sqlite3, sys\nwith sqlite3.connect(sys.argv[1], timeout=10) as db: db.executescript(sys.argv[2])",
    databasePath,
    script,
  ]);
}

// Starts the program on a database that holds `fixture`: a first start makes the schema, the script fills it, and
// the program starts again on that home with `options`.
export async function startSeededProgram(fixture, options = {}) {
  const first = await startProgram();
  await first.stop({ keepHome: true });
  runSql(first.databasePath, fixture);
  return startProgram({ ...options, home: first.home });
}

export async function launchBrowser() {
  // Playwright gives the browser a fresh, empty profile of its own; a home folder and a session of its own keep
  // what Chromium writes beside the profile (its settings and crash folders under ~/.config, dconf's file in the
  // runtime folder) out of the user's, and its calls off the user's session bus.
  const home = mkdtempSync(path.join(tmpdir(), "quill-chromium-"));
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    env: {
      ...process.env,
      ...privateSession(home),
      HOME: home,
      XDG_CONFIG_HOME: path.join(home, "config"),
      XDG_CACHE_HOME: path.join(home, "cache"),
    },
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    browser,
    async close() {
      await browser.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Opens the program's page and passes the agreement gate when it is shown; resolves once the workspace has its
// shared data (the status bar names the program's version only after the bulk load has answered).
export async function openWorkspace(page, address) {
  // A tab already on the page would only see a new fragment (the page then reloads itself); a fresh load keeps
  // the tests from reading the old document meanwhile.
  if (page.url() !== "about:blank") await page.goto("about:blank");
  await page.goto(address);
  const gate = page.locator(".agreement-card");
  await Promise.race([gate.waitFor(), page.locator(".workspace").waitFor()]);
  if (await gate.isVisible()) {
    await page.locator(".agreement-content").evaluate((box) => box.scrollTo(0, box.scrollHeight));
    await page.waitForSelector(".agreement-scroll-note.is-complete");
    // Found by its place: its label is the agreement document's own, in the stored language.
    await page.locator(".agreement-card .button.primary").click();
  }
  await page.locator(".status-runtime", { hasText: /^v\d/ }).waitFor();
}

// Shows a page by its English label, through the sidebar in the classic layout and the page search in the office one.
// `translate` gives the page's texts in the display language when that is not English.
export async function showPage(page, label, translate = (text) => text) {
  const shown = translate(label);
  const sidebar = page.locator(".sidebar");
  if (await sidebar.isVisible()) await sidebar.getByRole("button", { name: shown, exact: true }).click();
  else {
    // The search matches English names in every language.
    const search = page.getByRole("combobox", { name: translate("Find a page") });
    await search.fill(label);
    await search.press("Enter");
  }
  const exactly = new RegExp(`^\\s*${shown.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}\\s*$`);
  await page.locator(".workspace-heading h1", { hasText: exactly }).waitFor();
}

// scripts/test-smtp-server.py on loopback with AUTH (user "user", password "pass"), writing each message it accepts
// into the folder `spool` as a numbered .eml file; `stop` ends it.
export async function startSmtpPeer(spool) {
  const child = spawn(
    "/usr/bin/python3",
    [path.join(repoRoot, "scripts/test-smtp-server.py"), "--auth", "--spool", spool],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const port = await new Promise((resolve, reject) => {
    child.stdout.once("data", (chunk) => resolve(Number(String(chunk).trim())));
    child.once("exit", (code) => reject(new Error(`the SMTP peer exited with ${code}`)));
  });
  return { port, stop: () => child.stdin.end() };
}

// The messages in `spool`, each parsed by Python's e-mail package: subject, recipient and decoded text parts.
export function spooledMessages(spool) {
  const files = readdirSync(spool)
    .filter((name) => name.endsWith(".eml"))
    .map((name) => path.join(spool, name));
  const script = `
import email, email.policy, json, sys
out = []
for name in sys.argv[1:]:
    with open(name, "rb") as f:
        m = email.message_from_binary_file(f, policy=email.policy.default)
    parts = [p.get_content() for p in m.walk() if p.get_content_maintype() == "text"]
    out.append({"subject": str(m["Subject"]), "to": str(m["To"]), "parts": parts})
print(json.dumps(out))
`;
  return JSON.parse(execFileSync("/usr/bin/python3", ["-c", script, ...files], { encoding: "utf8" }));
}

// Runs one of the program's commands from inside the page, as the page itself would, and gives its answer; a
// refusal throws with the program's sentence.
export async function callCommand(page, token, name, args = {}) {
  const answer = await page.evaluate(
    ([command, body, bearer]) =>
      fetch(`/ipc/${command}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
        body: JSON.stringify(body),
      }).then(async (r) => ({ ok: r.ok, body: await r.json() })),
    [name, args, token],
  );
  if (!answer.ok) throw new Error(`${name}: ${answer.body}`);
  return answer.body;
}

// Whether the control's middle point is the control itself, inside the window: in view, and nothing lies over it.
export const reachable = (locator) =>
  locator.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    const x = rect.left + rect.width / 2;
    const y = rect.top + rect.height / 2;
    const inside = x >= 0 && y >= 0 && x <= window.innerWidth && y <= window.innerHeight;
    return inside && element.contains(document.elementFromPoint(x, y));
  });

// Waits until `probe` returns something truthy, for things outside the page such as files the program writes.
export async function eventually(probe, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`condition not met within ${timeoutMs} ms: ${probe}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Gives the seeded sending account 1 (on the peer at `port`, whose messages land in `spool`) its password the way a
// user does: a code is mailed through the peer and confirmed. Its other fields are as the tests seed them.
export async function verifyLoopbackAccount(page, token, port, spool) {
  const started = await callCommand(page, token, "begin_smtp_verification", {
    input: {
      id: 1,
      name: "Loopback relay",
      provider: "custom",
      host: "127.0.0.1",
      port,
      security: "none",
      username: "user",
      password: "pass",
      fromEmail: "sender@example.org",
      replyToEmail: "",
      fromName: "",
      verificationRecipient: "owner@example.test",
      defaultLimit: 500,
    },
  });
  const code = await eventually(() => {
    const mail = spooledMessages(spool).find((m) => /code is \d{6}\./.test(m.parts.join("")));
    return mail?.parts.join("").match(/code is (\d{6})\./)[1];
  });
  await callCommand(page, token, "confirm_smtp_verification", { input: { accountId: started.accountId, code } });
}

const axeSource = readFileSync(path.join(repoRoot, "frontend/node_modules/axe-core/axe.min.js"), "utf8");

// Every axe-core violation of the page as shown now, of any impact, one { rule, impact, target, summary } each.
// Evaluated through the browser's debugging channel: the page's own policy allows no inline script.
export async function axeViolations(page) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axeSource);
  return page.evaluate(async () => {
    // Colours fade in after a theme change or a new page; measure what is finally shown, also on a busy machine.
    await new Promise((resolve) => setTimeout(resolve, 250));
    await Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => undefined)));
    const result = await window.axe.run(document, { resultTypes: ["violations"] });
    return result.violations.flatMap((v) =>
      v.nodes.map((n) => ({ rule: v.id, impact: v.impact, target: n.target.join(" "), summary: n.failureSummary })),
    );
  });
}

// Saves a layout and a colour theme on the Settings page and waits until the page shows them.
export async function chooseAppearance(page, layout, theme) {
  await showPage(page, "Settings");
  await page.locator(".settings-navigation").getByRole("tab", { name: "Appearance", exact: true }).click();
  await page.getByRole("radio", { name: layout }).check();
  await page.getByRole("radio", { name: theme }).check();
  await page.getByRole("button", { name: "Save settings", exact: true }).click();
  // The saved answer switches the layout; until its notice shows, the old frame is still on screen.
  const saved = page.locator(".notice", { hasText: "Settings saved." });
  await saved.waitFor();
  await saved.waitFor({ state: "detached", timeout: 15000 });
}
