// Fails when a package in the front end's lock file declares an `engines.node` range that leaves out the
// Node.js of Debian 12, which `scripts/install-deps` installs on a fresh machine.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const debianNode = process.argv[2] ?? "18.20.4";
const frontend = path.join(path.dirname(fileURLToPath(import.meta.url)), "../frontend");
const semver = createRequire(path.join(frontend, "package.json"))("semver");
const lock = JSON.parse(readFileSync(path.join(frontend, "package-lock.json"), "utf8"));

const refused = Object.entries(lock.packages)
  .filter(([name, entry]) => name && entry.engines?.node)
  .filter(([, entry]) => !semver.satisfies(debianNode, entry.engines.node))
  .map(([name, entry]) => `${name.replace(/^.*node_modules\//, "")} ${entry.version} wants node ${entry.engines.node}`);

if (refused.length > 0) {
  console.error(`These packages do not run on Node.js ${debianNode}:\n  ${refused.join("\n  ")}`);
  process.exit(1);
}
console.log(`Every package in package-lock.json accepts Node.js ${debianNode}.`);
