// The generator of the page's contract types writes every command's answer, and refuses a contract whose answer
// it cannot name rather than write a type the program does not answer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const generator = fileURLToPath(new URL("../../scripts/contract-types.mjs", import.meta.url));

const thing = { name: "Thing", fields: [{ key: "id", presence: "required", type: { kind: "integer" } }] };
const listThings = (result) => ({ name: "list_things", mode: "wrapper", arguments: [], result });

function generate(contract) {
  const folder = mkdtempSync(join(tmpdir(), "contract-types-"));
  try {
    const file = join(folder, "contract.json");
    writeFileSync(file, JSON.stringify(contract));
    return spawnSync(process.execPath, [generator, file], { encoding: "utf8" });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

test("writes what every command answers", () => {
  const cases = [
    [{ kind: "list", of: { kind: "record", name: "Thing" } }, "list_things: Thing[];"],
    [{ kind: "null" }, "list_things: null;"],
    [{ kind: "optional", of: { kind: "text" } }, "list_things: string | null;"],
  ];
  for (const [result, line] of cases) {
    const run = generate({ commands: [listThings(result)], records: [thing] });
    assert.equal(run.status, 0, run.stderr);
    assert.ok(run.stdout.includes(`export interface CommandResults {\n  ${line}\n}`), run.stdout);
  }
});

test("refuses an answer it cannot name", () => {
  const cases = [
    [{ kind: "tuple" }, /Unknown kind tuple/],
    [{ kind: "list", of: { kind: "stream" } }, /Unknown kind stream/],
    [{ kind: "record", name: "Missing" }, /Unknown record Missing/],
    [undefined, /list_things has no result/],
  ];
  for (const [result, message] of cases) {
    const run = generate({ commands: [listThings(result)], records: [thing] });
    assert.notEqual(run.status, 0, JSON.stringify(result));
    assert.match(run.stderr, message);
  }
});
