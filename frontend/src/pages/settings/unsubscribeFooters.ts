// The rules of the Unsubscribe monitoring tab: which footers it shows, how their length is counted, when a card is
// marked, and which footer a recipient gets.
import type { AppSettings } from "../../platform/types";
import { footerElement } from "../../platform/unsubscribeFooter";
import { pickTextByLanguage } from "../../platform/utilities";

export const maxFooterLength = 500;

type FooterSettings = Pick<
  AppSettings,
  "unsubscribeFooters" | "unsubscribeFooterEn" | "unsubscribeFooterMs" | "unsubscribeFooterZhCn"
>;

// Characters as the program counts them: code points, so an emoji is one, not the two UTF-16 units of `length`.
export function footerLength(text: string): number {
  return [...text].length;
}

export function inKeyOrder<T>(map: Record<string, T>): Record<string, T> {
  const keys = Object.keys(map).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return Object.fromEntries(keys.map((key) => [key, map[key]]));
}

// The footers by language as the save would take them: the map, or, while it is empty, the three single-language
// texts under the codes the save puts them.
export function shownFooters(settings: FooterSettings): Record<string, string> {
  const map = settings.unsubscribeFooters ?? {};
  if (Object.keys(map).length > 0) return inKeyOrder(map);
  return {
    en: settings.unsubscribeFooterEn,
    ms: settings.unsubscribeFooterMs,
    "zh-CN": settings.unsubscribeFooterZhCn,
  };
}

// The sentence a card is marked with, or "" when the save would take it. Length is checked first, as the save does.
export function footerProblem(code: string, text: string, monitoring: boolean): string {
  if (footerLength(text) > maxFooterLength) return "Each unsubscribe footer must be 500 characters or fewer.";
  if (monitoring && text.trim() === "")
    return `Enter an unsubscribe footer message for ${code}, or remove that language.`;
  return "";
}

// What a recipient whose saved language is `recipient` ("" for none) gets at the end of campaign mail: the HTML
// element and the plain-text form; null when every footer is blank.
export function footerPreview(
  footers: Record<string, string>,
  recipient: string,
  applicationLanguage: string,
): { html: string; text: string } | null {
  const footer = pickTextByLanguage(footers, recipient, applicationLanguage).trim();
  return footer === "" ? null : { html: footerElement(footer), text: footer };
}
