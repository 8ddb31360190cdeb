// Keeps a test file off the session bus and the runtime folder of whoever runs it. From the moment this module is
// loaded, the variables that name them name stand-ins instead: a socket that counts who connects to it and an empty
// folder of its own. Whatever the file starts with its own environment ends up there, never at the caller's, and
// the file fails when its run is over. Under scripts/test-keyring the bus and the folders are throw-away ones made
// for the run, which its tests may use.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

// The stand-in bus: one byte in `log` for each connection, each closed at once. A process of its own, so that a
// test blocking this one (a synchronous child process) is still answered rather than left waiting; it ends when
// this process does and its input closes.
const listener = `
const [bus, log] = process.argv.slice(1);
require("node:net")
  .createServer((connection) => { require("node:fs").appendFileSync(log, "."); connection.destroy(); })
  .listen(bus, () => process.stdout.write("listening\\n"));
process.stdin.on("end", () => process.exit()).resume();
`;

const guarded = process.env.QUILL_TEST_KEYRING_BUS !== "1";
const folder = guarded ? mkdtempSync(path.join(tmpdir(), "quill-guard-")) : "";
const runtime = path.join(folder, "run");
const connections = path.join(folder, "connections");

if (guarded) {
  mkdirSync(runtime, { mode: 0o700 });
  const bus = path.join(folder, "bus");
  const child = spawn(process.execPath, ["-e", listener, bus, connections], { stdio: ["pipe", "pipe", "inherit"] });
  await new Promise((resolve, reject) => {
    child.stdout.once("data", resolve);
    child.once("exit", (code) => reject(new Error(`the stand-in session bus ended with ${code}`)));
  });
  child.removeAllListeners("exit");
  for (const stream of [child, child.stdin, child.stdout]) stream.unref();
  process.env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${bus}`;
  process.env.XDG_RUNTIME_DIR = runtime;
  // Other ways to the caller's session: the accessibility bus named directly, and the display's own record of it.
  for (const name of ["AT_SPI_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"]) delete process.env[name];

  // Last of all, once every test and hook has stopped what it started.
  process.on("exit", () => {
    const reach = callerSessionReached();
    rmSync(folder, { recursive: true, force: true });
    if (reach) {
      console.error(`This test file reached the session of whoever runs it: ${reach}.`);
      process.exitCode = 1;
    }
  });
}

// What reached the stand-ins of the caller's session bus and runtime folder so far, as a sentence; empty when
// nothing did.
export function callerSessionReached() {
  if (!guarded) return "";
  const count = existsSync(connections) ? readFileSync(connections).length : 0;
  const written = readdirSync(runtime);
  return [
    count ? `${count} connection(s) to the session bus` : "",
    written.length ? `${written.join(", ")} written into the runtime folder` : "",
  ]
    .filter(Boolean)
    .join("; ");
}
