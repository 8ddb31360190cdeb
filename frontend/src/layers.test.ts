/// <reference types="vite/client" />
// The front end's layers point down only: app (the shell around the pages) uses pages, a page uses components and
// the platform, components use the platform, and the platform uses nothing of the others. Pages never reach into
// one another: what two pages share lives in components/ or platform/.
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx", "!./**/*.d.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
});

// The layer a file belongs to: "pages/<name>" for a page's folder, else its top folder ("" at the top).
export function layerOf(file: string): string {
  const parts = file.replace(/^\.\//, "").split("/");
  if (parts.length === 1) return "";
  return parts[0] === "pages" && parts.length > 2 ? `pages/${parts[1]}` : parts[0];
}

const below: Record<string, string[]> = {
  platform: [],
  components: ["platform"],
  page: ["components", "platform"],
  app: ["pages", "components", "platform"],
  test: ["platform"],
};

// Why an import from `from` to `to` (both as "./folder/file") breaks the layering, or null when it does not.
export function layerViolation(from: string, to: string): string | null {
  const source = layerOf(from);
  const target = layerOf(to);
  if (source === target || source === "" || to.startsWith("../")) return null;
  if (target === "test" && /\.test\.tsx?$/.test(from)) return null;
  const kind = source.startsWith("pages/") ? "page" : source;
  const allowed = below[kind];
  if (!allowed) return `${from}: unknown folder ${source}`;
  const targetKind = target.startsWith("pages/") ? "pages" : target;
  if (kind === "page" && targetKind === "pages") return `${from} imports another page: ${to}`;
  return allowed.includes(targetKind) ? null : `${from} (${source}) imports upward: ${to} (${target})`;
}

// The imported file as "./folder/file", or "../..." for one outside src/ (the shared dictionaries).
function resolve(from: string, specifier: string): string {
  const parts = from.replace(/^\.\//, "").split("/").slice(0, -1);
  for (const part of specifier.split("/")) {
    if (part === ".." && parts.length > 0 && parts[parts.length - 1] !== "..") parts.pop();
    else if (part !== ".") parts.push(part);
  }
  return parts[0] === ".." ? parts.join("/") : `./${parts.join("/")}`;
}

const importPattern = /(?:from|import)\s*\(?\s*"(\.{1,2}\/[^"]+)"/g;

function importsOf(file: string): string[] {
  return [...sources[file].matchAll(importPattern)].map((match) => resolve(file, match[1]));
}

describe("front-end layers", () => {
  it.each([
    ["./pages/contacts/ContactsPage.tsx", "./app/App", "upward"],
    ["./pages/templates/TemplatesPage.tsx", "./pages/contacts/CustomFieldsDialog", "another page"],
    ["./platform/ShellContext.tsx", "./pages/reports/campaignReport", "upward"],
    ["./platform/Modal.tsx", "./components/Icon", "upward"],
    ["./components/Icon.tsx", "./app/navigation", "upward"],
    ["./platform/commands.ts", "./test/program", "upward"],
  ])("refuses %s importing %s", (from, to, why) => {
    expect(layerViolation(from, to)).toContain(why);
  });

  it.each([
    ["./app/PageArea.tsx", "./pages/contacts/ContactsPage"],
    ["./pages/contacts/ContactsPage.tsx", "./pages/contacts/contactsModel"],
    ["./pages/contacts/ContactsPage.tsx", "./components/Icon"],
    ["./pages/contacts/ContactsPage.test.tsx", "./test/program"],
    ["./components/Icon.tsx", "./platform/types"],
    ["./main.tsx", "./app/App"],
  ])("lets %s import %s", (from, to) => {
    expect(layerViolation(from, to)).toBeNull();
  });

  it("holds in every source file", () => {
    const files = Object.keys(sources);
    expect(files.length).toBeGreaterThan(100);
    const violations = files.flatMap((file) =>
      importsOf(file)
        .map((target) => layerViolation(file, target))
        .filter((v) => v !== null),
    );
    expect(violations).toEqual([]);
  });
});
