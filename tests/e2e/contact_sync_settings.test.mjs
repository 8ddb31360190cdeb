// The contact-sync settings commands through /ipc of the real program, with the sibling products' installation
// folders and the shared folder in temporary trees named by LOCALAPPDATA and ProgramFiles.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { startProgram } from "./harness.mjs";

let program;
let base;
let local;
let programFiles;

const install = (base, folder, exe, { asFolder = false } = {}) => {
  const target = path.join(base, folder, exe);
  mkdirSync(asFolder ? target : path.dirname(target), { recursive: true });
  if (!asFolder) writeFileSync(target, "MZ");
};

// One command through /ipc, as the page sends it; a refusal rejects with the program's sentence.
async function ipc(name, args = {}) {
  const response = await fetch(`${program.origin}/ipc/${name}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${program.token}` },
    body: JSON.stringify(args),
  });
  const body = await response.json();
  if (!response.ok) throw new Error(body);
  return body;
}

const peer = (status, key) => status.peers.find((p) => p.appId === key);
const shared = () => path.join(local, "Harnwick/ContactSync/v1");

before(async () => {
  base = mkdtempSync(path.join(tmpdir(), "quillstone-sync-"));
  local = path.join(base, "local");
  programFiles = path.join(base, "programs");
  mkdirSync(local, { recursive: true, mode: 0o700 });
  install(programFiles, "Prowlmere", "Prowlmere.exe");
  install(programFiles, "Vantrell", "Vantrell.exe", { asFolder: true });
  install(path.join(local, "Programs"), "Corvalen", "corvalen.exe");
  program = await startProgram({ env: { LOCALAPPDATA: local, ProgramFiles: programFiles } });
});

after(async () => {
  await program?.stop();
  if (base) rmSync(base, { recursive: true, force: true });
});

test("the status names the five peers with what is installed", async () => {
  const status = await ipc("contact_sync_status");
  assert.deepEqual(
    status.peers.map((p) => [p.appId, p.detected, p.enabled]),
    [
      ["prowlmere", true, false],
      ["corvalen", true, false],
      ["vantrell", false, false],
      ["fenlowgrate", false, false],
      ["mirrowcliff", false, false],
    ],
  );
  assert.equal(status.mode, "manual");
  assert.equal(status.lastSyncAt, null);
  assert.equal(existsSync(shared()), false, "a status reads, it never makes the folder");
});

test("connecting, refusing an uninstalled peer, and disconnecting", async () => {
  let status = await ipc("contact_sync_update", { input: { mode: "live", appId: "prowlmere", enabled: true } });
  assert.equal(status.mode, "live");
  assert.equal(peer(status, "prowlmere").enabled, true);
  assert.deepEqual(JSON.parse(readFileSync(path.join(shared(), "connections/prowlmere--quillstone.json"), "utf8")), {
    enabled: true,
  });

  await assert.rejects(
    ipc("contact_sync_update", { input: { mode: "manual", appId: "vantrell", enabled: true } }),
    /^Error: Vantrell is not installed on this device\.$/,
  );
  assert.equal((await ipc("contact_sync_status")).mode, "manual", "the mode is saved before the peer is checked");
  await assert.rejects(
    ipc("contact_sync_update", { input: { mode: "manual", appId: "quillstone", enabled: true } }),
    /^Error: Choose a supported companion application\.$/,
  );
  await assert.rejects(ipc("contact_sync_update", { input: { mode: "Live" } }), /invalid args/);

  status = await ipc("contact_sync_update", { input: { mode: "manual", appId: "prowlmere", enabled: false } });
  assert.equal(peer(status, "prowlmere").enabled, false);
});
