/// <reference types="vite/client" />
// Icons are drawn by the Icon component as SVG: a symbol character in page code draws as an empty box wherever no
// installed font has it (emoji, dingbats, arrows and geometric shapes often have none).
import { describe, expect, it } from "vitest";

const sources = import.meta.glob<string>(["./**/*.ts", "./**/*.tsx", "./**/*.css", "!./**/*.test.*", "!./**/*.d.ts"], {
  query: "?raw",
  import: "default",
  eager: true,
});

// Emoji and other pictographs, arrows, mathematical and technical symbols, enclosed numbers, geometric shapes,
// dingbats and Braille, and the marks that stood in for icons: multiplication sign, angle quotes, information sign.
const pictograph =
  /\p{Extended_Pictographic}|[\u00ab\u00bb\u00d7\u2039\u203a\u2139\u2190-\u23ff\u2460-\u24ff\u25a0-\u27bf\u27f0-\u297f\u2b00-\u2bff]/u;

// The Auto Reply rule tester writes "✓" or "×" before each condition as its own text. The Google Analytics setup
// guide names console menus in its sentences ("Admin → Property details"); Noto Sans CJK, which the program
// installs, draws that arrow.
const allowed = [
  { file: /^\.\/pages\/autoreply\//, characters: "✓×" },
  { file: /^\.\/pages\/settings\/AnalyticsTab\.tsx$/, characters: "→" },
];

export function pictographsIn(file: string, text: string): string[] {
  const exempt = allowed.filter((a) => a.file.test(file)).flatMap((a) => [...a.characters]);
  const found: string[] = [];
  text.split("\n").forEach((line, index) => {
    for (const character of line)
      if (pictograph.test(character) && !exempt.includes(character))
        found.push(`${file}:${index + 1}: ${character} U+${character.codePointAt(0)!.toString(16).toUpperCase()}`);
  });
  return found;
}

describe("page code", () => {
  it("finds the characters that stood in for icons, and leaves text punctuation and CJK alone", () => {
    const sample = 'mark: "🗑" ✎ ☾ → ⠿ ⒈ ▭ × ›\n"Page 1 of 3 · 25 MB…" — “quoted” 回复 STOP。 é';
    expect(pictographsIn("./pages/x/X.tsx", sample).map((f) => f.split(": ")[1])).toEqual([
      "🗑 U+1F5D1",
      "✎ U+270E",
      "☾ U+263E",
      "→ U+2192",
      "⠿ U+283F",
      "⒈ U+2488",
      "▭ U+25AD",
      "× U+D7",
      "› U+203A",
    ]);
    expect(pictographsIn("./pages/autoreply/RuleTester.tsx", '"✓" "×"')).toEqual([]);
  });

  it("has no pictograph character: icons come from the Icon component", () => {
    expect(Object.keys(sources)).toContain("./pages/contacts/ContactsPage.tsx");
    const found = Object.entries(sources).flatMap(([file, text]) => pictographsIn(file, text));
    expect(found).toEqual([]);
  });
});
