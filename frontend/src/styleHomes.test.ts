/// <reference types="vite/client" />
// A page's or a component's style sheet lies beside the code that draws it: every class it styles is named by that
// code, or is a shared one (from styles.css or a component's sheet) that it adjusts inside its own parts.
import { describe, expect, it } from "vitest";

const ownSheets = import.meta.glob<string>(["./pages/**/*.css", "./components/**/*.css"], {
  query: "?raw",
  import: "default",
  eager: true,
});
const sharedSheets = import.meta.glob<string>(["./styles.css", "./components/**/*.css"], {
  query: "?raw",
  import: "default",
  eager: true,
});
const code = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx", "!./**/*.test.*", "!./**/*.d.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
});

// The classes named in a sheet's selectors (not in its declarations, comments or attribute selectors).
export function selectorClasses(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const selectors = [...text.matchAll(/([^{}]+)\{/g)].map((m) => m[1].trim()).filter((s) => !s.startsWith("@"));
  const names = selectors.flatMap((s) =>
    [...s.replace(/\[[^\]]*\]/g, "").matchAll(/\.(-?[_a-zA-Z][\w-]*)/g)].map((m) => m[1]),
  );
  return [...new Set(names)];
}

// Whether code names the class: as a whole word, or through a template such as `status-pill--${code}`.
export function namesClass(source: string, name: string): boolean {
  const word = new RegExp(`(?<![\\w-])${name.replace(/-/g, "\\-")}(?![\\w-])`);
  if (word.test(source)) return true;
  return [...source.matchAll(/([a-z][\w-]*-)\$\{/g)].some((m) => name.startsWith(m[1]) && name.length > m[1].length);
}

// The code beside a sheet: its page's folder, a component folder, or the component file of the same name.
function codeBeside(sheet: string): string {
  const parts = sheet.split("/");
  const folder =
    parts[1] === "pages" || parts.length > 3 ? parts.slice(0, 3).join("/") + "/" : sheet.replace(/\.css$/, ".tsx");
  return Object.entries(code)
    .filter(([file]) => (folder.endsWith("/") ? file.startsWith(folder) : file === folder))
    .map(([, text]) => text)
    .join("\n");
}

describe("style sheets beside their code", () => {
  it("reads classes from selectors only, and finds them by word or template", () => {
    const css =
      "/* .note */\n.a .b-c,\n.d[data-x='.e'] { color: red; width: 0.5em }\n@media (max-width: 9px) { .f { x: 1 } }";
    expect(selectorClasses(css)).toEqual(["a", "b-c", "d", "f"]);
    expect(namesClass('className="x b-c"', "b-c")).toBe(true);
    expect(namesClass('className="x b-cd"', "b-c")).toBe(false);
    expect(namesClass("className={`pill pill--${status}`}", "pill--sent")).toBe(true);
  });

  it("styles only classes that the code beside it names, or shared ones", () => {
    const shared = new Set(Object.values(sharedSheets).flatMap(selectorClasses));
    const misplaced = Object.entries(ownSheets).flatMap(([sheet, css]) => {
      const beside = codeBeside(sheet);
      return selectorClasses(css)
        .filter((name) => !namesClass(beside, name) && !shared.has(name))
        .map((name) => `${sheet}: .${name}`);
    });
    // The sheets' text arrived (the test set-up keeps `?raw` style sheets).
    expect(Object.values(ownSheets).filter((css) => selectorClasses(css).length === 0)).toEqual([]);
    expect(misplaced).toEqual([]);
  });
});
