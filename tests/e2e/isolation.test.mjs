// What the browser tests start keeps off the session of whoever runs them and leaves nothing outside the tests' own
// folders.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { launchBrowser, repoRoot, startProgram } from "./harness.mjs";
import { callerSessionReached } from "./session_guard.mjs";

test("a test file that reaches the session bus or the runtime folder of whoever runs it fails", () => {
  const harness = pathToFileURL(path.join(repoRoot, "tests/e2e/harness.mjs")).href;
  const cases = [
    ["reaches nothing", "", null],
    [
      "asks the session bus",
      `spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.ListNames"]);`,
      /reached the session of whoever runs it: \d+ connection\(s\) to the session bus\./,
    ],
    [
      "writes into the runtime folder",
      `mkdirSync(path.join(process.env.XDG_RUNTIME_DIR, "dconf"));`,
      /reached the session of whoever runs it: dconf written into the runtime folder\./,
    ],
  ];
  const folder = mkdtempSync(path.join(tmpdir(), "quill-isolation-"));
  try {
    for (const [name, body, failure] of cases) {
      const file = path.join(folder, `${name.replaceAll(" ", "-")}.test.mjs`);
      writeFileSync(
        file,
        `import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import "${harness}";
test("${name}", () => { ${body} });
`,
      );
      // As a file of its own, not one reporting to this file's run.
      const env = { ...process.env, NODE_TEST_CONTEXT: undefined };
      const run = spawnSync(process.execPath, [file], { encoding: "utf8", env });
      const output = run.stdout + run.stderr;
      if (failure) {
        assert.notEqual(run.status, 0, `${name}: ${output}`);
        assert.match(output, failure, name);
      } else assert.equal(run.status, 0, `${name}: ${output}`);
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the browser keeps off the session bus and the runtime folder of whoever runs the tests", async () => {
  const chromium = await launchBrowser();
  try {
    const page = await chromium.browser.newPage();
    await page.setContent("<label>Name <input></label><button>Save</button>");
    await page.getByRole("textbox", { name: "Name" }).fill("x");
    await page.getByRole("button", { name: "Save" }).click();
  } finally {
    await chromium.close();
  }
  assert.equal(callerSessionReached(), "");
});

test("the program started without a runtime folder keeps its own files in its own temporary folder", async () => {
  const program = await startProgram({ env: { XDG_RUNTIME_DIR: undefined } });
  try {
    const instance = path.join(program.home, "tmp", `com.quillstone.desktop-${process.geteuid()}`);
    assert.ok(existsSync(instance), `no ${instance}`);
  } finally {
    await program.stop();
  }
});
