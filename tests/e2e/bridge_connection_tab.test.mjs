// The "Prowlmere connection" tab against the real program and keyring: the question before sharing, an account
// shared, a sibling product's client connecting (its grant counted after a refresh) and switching off, which
// revokes it. The whole file runs inside scripts/private-loopback and scripts/test-keyring (see tests/CMakeLists.txt):
// the bridge's port is fixed, and the client reads the Bootstrap from the same keyring as the program.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHmac, randomUUID } from "node:crypto";
import { request } from "node:http";
import { after, before, test } from "node:test";
import { launchBrowser, openWorkspace, showPage, startSeededProgram } from "./harness.mjs";

let program;
let chromium;

const fixture = `
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, is_verified)
VALUES (1, 'Relay one', '127.0.0.1', 2525, 'starttls', 'one', 'one@example.test', 'one@example.test', 1);
`;

before(async () => {
  // On the keyring's bus, which the harness would otherwise replace with none.
  program = await startSeededProgram(fixture, {
    env: { DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS },
  });
  chromium = await launchBrowser();
});

after(async () => {
  await chromium?.close();
  await program?.stop();
});

function bootstrap() {
  const found = execFileSync("secret-tool", [
    "lookup",
    "service",
    "com.quillstone.desktop.email-bridge",
    "username",
    "switch-v2",
  ]);
  return JSON.parse(found.toString());
}

function postBridge(envelope) {
  return new Promise((resolve, reject) => {
    const body = JSON.stringify(envelope);
    const call = request(
      {
        host: "127.0.0.1",
        port: 41873,
        path: "/v2/email",
        method: "POST",
        headers: { "Content-Type": "application/json" },
      },
      (answer) => {
        let text = "";
        answer.on("data", (chunk) => (text += chunk));
        answer.on("end", () => resolve({ status: answer.statusCode, body: JSON.parse(text) }));
      },
    );
    call.on("error", reject);
    call.end(body);
  });
}

// A sibling product connecting as the protocol says: the client proof is keyed with the Bootstrap's secret.
async function connectClient() {
  const { instanceId, secret } = bootstrap();
  const envelope = {
    version: 2,
    requestId: randomUUID(),
    clientInstanceId: randomUUID(),
    action: "connect",
    targetInstanceId: instanceId,
  };
  const message = `harnwick.email-bridge.v2/client/${envelope.requestId}/${envelope.clientInstanceId}/${instanceId}`;
  envelope.proof = createHmac("sha256", secret).update(message).digest("base64");
  return postBridge(envelope);
}

async function answerQuestion(page, text, button) {
  const dialog = page.getByRole("dialog");
  await dialog.getByText(text, { exact: true }).waitFor();
  await dialog.getByRole("button", { name: button, exact: true }).click();
  await dialog.waitFor({ state: "detached" });
}

test("sharing is asked about, an account is shared, a client's grant is counted and switching off revokes it", async () => {
  const page = await chromium.browser.newPage({ viewport: { width: 1280, height: 800 } });
  try {
    await openWorkspace(page, program.address);
    await showPage(page, "Settings");
    await page.locator(".settings-navigation").getByRole("tab", { name: "Prowlmere connection", exact: true }).click();
    const status = page.locator(".sibling-connection-status");
    const sharing = page.getByRole("switch", { name: "Share with Prowlmere" });
    const account = page.locator(".sibling-connection-account", { hasText: "Relay one" }).getByRole("switch");
    const grants = page.locator(".sibling-connection-count");
    await status.filter({ hasText: "Not connected." }).waitFor();

    await sharing.click();
    await answerQuestion(page, "Share the selected account names and addresses with Prowlmere?", "Cancel");
    assert.equal(await sharing.isChecked(), false);
    await status.filter({ hasText: "Not connected." }).waitFor();

    await sharing.click();
    await answerQuestion(page, "Share the selected account names and addresses with Prowlmere?", "OK");
    await status.filter({ hasText: "Sharing is enabled." }).waitFor();
    assert.equal(await sharing.isChecked(), true);

    await account.click();
    await answerQuestion(page, "Share Relay one with Prowlmere?", "OK");
    await page.waitForFunction(() => document.querySelector(".sibling-connection-account input")?.checked === true);

    const connected = await connectClient();
    assert.equal(connected.status, 200, JSON.stringify(connected.body));
    assert.equal(await grants.textContent(), "0");
    await page.getByRole("button", { name: "Refresh connection", exact: true }).click();
    await grants.filter({ hasText: /^1$/ }).waitFor();

    // A web page in the user's browser reaches no further than the gate, whatever it sends.
    const fromPage = await page.evaluate(async () => {
      try {
        const answer = await fetch("http://127.0.0.1:41873/v2/email", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: "{}",
        });
        return `answered ${answer.status}`;
      } catch {
        return "refused";
      }
    });
    assert.equal(fromPage, "refused");

    await sharing.click();
    await status.filter({ hasText: "Not connected." }).waitFor();
    await grants.filter({ hasText: /^0$/ }).waitFor();
    assert.equal(await account.isChecked(), true, "the selection survives switching off");
    await assert.rejects(connectClient(), "the server is gone");
  } finally {
    await page.close();
  }
});
