// Translation: the page is written in English and shown in the display language. A lookup turns an English text
// into the display language, and the page translator rewrites texts and three attributes as they appear.
import en from "../../../locales/en.json";
import msMY from "../../../locales/ms-MY.json";
import zhCN from "../../../locales/zh-CN.json";

export type LanguageCode = "en" | "zh-CN" | "ms-MY";
export type LocaleDictionary = Record<string, string>;

export const dictionaries: Record<LanguageCode, LocaleDictionary> = {
  en: en as LocaleDictionary,
  "ms-MY": msMY as LocaleDictionary,
  "zh-CN": zhCN as LocaleDictionary,
};

export const languageOptions: { code: LanguageCode; label: string }[] = [
  { code: "en", label: "English" },
  { code: "zh-CN", label: "Simplified Chinese" },
  { code: "ms-MY", label: "Malay (Malaysia)" },
];

export function toLanguageCode(code: string | null | undefined): LanguageCode {
  return code === "zh-CN" || code === "ms-MY" ? code : "en";
}

interface PlaceholderPattern {
  key: string;
  names: string[];
  matcher: RegExp;
}

const placeholderRe = /\{\{([A-Za-z0-9_]+)\}\}/g;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
}

export function buildPattern(key: string): PlaceholderPattern | null {
  const names: string[] = [];
  let source = "^";
  let last = 0;
  for (const match of key.matchAll(placeholderRe)) {
    source += escapeRegExp(key.slice(last, match.index));
    source += "(.+?)";
    names.push(match[1]);
    last = (match.index ?? 0) + match[0].length;
  }
  if (names.length === 0) return null;
  source += escapeRegExp(key.slice(last)) + "$";
  return { key, names, matcher: new RegExp(source) };
}

// Compiled once, in the English dictionary's key order.
const patterns: PlaceholderPattern[] = Object.keys(dictionaries.en)
  .map(buildPattern)
  .filter((p): p is PlaceholderPattern => p !== null);

function fill(value: string, captures: Map<string, string>): string {
  return value.replace(placeholderRe, (whole, name: string) => captures.get(name) ?? whole);
}

export function translateText(text: string, language: string): string {
  if (text.trim() === "") return text;
  const dictionary = dictionaries[toLanguageCode(language)];
  const key = text.trim();
  const start = text.slice(0, text.indexOf(key));
  const end = text.slice(text.indexOf(key) + key.length);
  const exact = dictionary[key];
  if (exact) return start + exact + end;
  for (const pattern of patterns) {
    const match = pattern.matcher.exec(key);
    if (!match) continue;
    const value = dictionary[pattern.key];
    if (!value) continue;
    const captures = new Map<string, string>();
    pattern.names.forEach((name, i) => captures.set(name, match[i + 1]));
    return start + fill(value, captures) + end;
  }
  return text;
}

export function lookupKey(key: string, language: string): string {
  return dictionaries[toLanguageCode(language)][key] ?? dictionaries.en[key] ?? "";
}

const translatedAttributes = ["aria-label", "placeholder", "title"] as const;

function inSkipZone(element: Element | null): boolean {
  return !!element?.closest("[data-i18n-skip], .editor-canvas, .editor-source, script, style");
}

interface Remembered {
  source: string;
  output: string;
}

// Each node remembers the source and output of its last translation, so that re-translation always starts from
// the English source and the translator recognises its own writes.
const textMemory = new WeakMap<Node, Remembered>();
const attributeMemory = new WeakMap<Element, Map<string, Remembered>>();

function sourceOf(current: string, remembered: Remembered | undefined): string {
  return remembered && remembered.output === current ? remembered.source : current;
}

function translateTextNode(node: Text, language: string): void {
  if (inSkipZone(node.parentElement)) return;
  const current = node.data;
  const source = sourceOf(current, textMemory.get(node));
  const output = translateText(source, language);
  textMemory.set(node, { source, output });
  if (output !== current) node.data = output;
}

function translateAttributes(element: Element, language: string): void {
  if (inSkipZone(element)) return;
  for (const name of translatedAttributes) {
    const current = element.getAttribute(name);
    if (current === null) continue;
    let memory = attributeMemory.get(element);
    if (!memory) {
      memory = new Map();
      attributeMemory.set(element, memory);
    }
    const source = sourceOf(current, memory.get(name));
    const output = translateText(source, language);
    memory.set(name, { source, output });
    if (output !== current) element.setAttribute(name, output);
  }
}

export function translateSubtree(node: Node, language: string): void {
  if (node.nodeType === Node.TEXT_NODE) {
    translateTextNode(node as Text, language);
    return;
  }
  if (node.nodeType !== Node.ELEMENT_NODE && node.nodeType !== Node.DOCUMENT_FRAGMENT_NODE) return;
  if (node.nodeType === Node.ELEMENT_NODE) translateAttributes(node as Element, language);
  const walker = document.createTreeWalker(node, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let current = walker.nextNode(); current; current = walker.nextNode()) {
    if (current.nodeType === Node.TEXT_NODE) translateTextNode(current as Text, language);
    else translateAttributes(current as Element, language);
  }
}

export class PageTranslator {
  private observer: MutationObserver | null = null;

  constructor(private readonly root: HTMLElement) {}

  start(language: string): void {
    this.stop();
    document.documentElement.setAttribute("lang", toLanguageCode(language));
    translateSubtree(this.root, language);
    this.observer = new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === "characterData") translateSubtree(record.target, language);
        else if (record.type === "attributes") translateAttributes(record.target as Element, language);
        else record.addedNodes.forEach((added) => translateSubtree(added, language));
      }
    });
    this.observer.observe(this.root, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: [...translatedAttributes],
    });
  }

  stop(): void {
    this.observer?.disconnect();
    this.observer = null;
  }
}
