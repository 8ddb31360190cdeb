// The unsubscribe footer as mail shows it, for the previews: the style of the footer element that campaign mail
// ends with, around the footer text escaped for HTML. (The sent element also carries a marker attribute.)
import { escapeHtml } from "./utilities";

export const footerStyle =
  "margin-top:24px;padding-top:12px;border-top:1px solid #e5e0ea;color:#766b80;font-family:Arial,sans-serif;" +
  "font-size:11px;line-height:1.5";

export function footerElement(footer: string): string {
  return `<div style="${footerStyle}">${escapeHtml(footer)}</div>`;
}
