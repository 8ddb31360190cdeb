// Starts `quillstone --headless` with its own XDG folders and drives its page in Debian's Chromium.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "../..");
const { chromium } = await import(path.join(repoRoot, "frontend/node_modules/playwright-core/index.mjs"));

export function binaryPath() {
  return process.env.QUILLSTONE_BINARY ?? path.join(repoRoot, "build/src/app/quillstone");
}

// Starts the program and resolves once it has printed its address.
export async function startProgram() {
  const home = mkdtempSync(path.join(tmpdir(), "quillstone-e2e-"));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, "data"),
    XDG_CONFIG_HOME: path.join(home, "config"),
    XDG_RUNTIME_DIR: path.join(home, "run"),
    DISPLAY: "",
    WAYLAND_DISPLAY: "",
    DBUS_SESSION_BUS_ADDRESS: "unix:path=" + path.join(home, "no-bus"),
  };
  const { mkdirSync } = await import("node:fs");
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const child = spawn(binaryPath(), ["--headless"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const address = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed; stderr: ${errors}`)), 15000);
    child.stdout.on("data", (chunk) => {
      output += chunk;
      const match = output.match(/https?:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{64}/);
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
    home,
    child,
    async stop() {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((resolve) => {
          const timer = setTimeout(() => {
            child.kill("SIGKILL");
            resolve();
          }, 5000);
          child.on("exit", () => {
            clearTimeout(timer);
            resolve();
          });
        });
      }
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  // Playwright gives the browser a fresh, empty profile of its own.
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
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
    },
  };
}
