// The HTML rules of the message editor: what inserted images, buttons and links look like, how typed addresses
// are completed, and how outside HTML is cleaned before it reaches the editable canvas.
import DOMPurify from "dompurify";

export const insertSizes = ["25%", "50%", "75%", "100%"] as const;
export type InsertSize = (typeof insertSizes)[number];

export const textStyles = {
  normal: "font-size: 16px; font-weight: 400; line-height: 1.5;",
  h1: "font-size: 32px; font-weight: 700; line-height: 1.2;",
  h2: "font-size: 28px; font-weight: 700; line-height: 1.25;",
  h3: "font-size: 24px; font-weight: 700; line-height: 1.3;",
  h4: "font-size: 20px; font-weight: 700; line-height: 1.35;",
  h5: "font-size: 18px; font-weight: 700; line-height: 1.4;",
  h6: "font-size: 16px; font-weight: 700; line-height: 1.45;",
} as const;
export type TextStyle = keyof typeof textStyles;

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// Images and buttons: an address without one of these beginnings is taken as a web address.
export function mediaAddress(typed: string): string {
  const address = typed.trim();
  return /^(https?:|mailto:|cid:|data:image\/)/i.test(address) ? address : `https://${address}`;
}

// Links keep http, https, mailto and tel; any other scheme (javascript:, data:, file: ...) is refused with null,
// and text without a scheme is taken as a web address. Browsers ignore white space and control characters
// inside a scheme, so the test looks at the address without them. "host:8080" is a port, not a scheme.
export function linkAddress(typed: string): string | null {
  const address = typed.trim();
  if (address === "") return null;
  // eslint-disable-next-line no-control-regex -- the control characters are what is taken out
  const squeezed = address.replace(/[\u0000-\u0020\u007f]/g, "");
  const scheme = /^([a-z][a-z0-9+.-]*):(?!\d)/i.exec(squeezed);
  if (!scheme) return `https://${address}`;
  return /^(https?|mailto|tel)$/i.test(scheme[1]) ? address : null;
}

export function imageHtml(address: string, alt: string, size: InsertSize): string {
  return (
    `<img src="${escapeHtml(mediaAddress(address))}" alt="${escapeHtml(alt)}" style="display: block; width: ${size}; ` +
    `max-width: 100%; height: auto; border: 0; margin: 12px auto;">`
  );
}

export function buttonHtml(text: string, address: string, size: InsertSize): string {
  return (
    `<a href="${escapeHtml(mediaAddress(address))}" style="display: inline-block; width: ${size}; max-width: 100%; ` +
    `padding: 13px 18px; border-radius: 7px; background: #563a9c; color: #ffffff; font-family: Arial, sans-serif; ` +
    `font-weight: 700; text-align: center; text-decoration: none; box-sizing: border-box;">${escapeHtml(text)}</a>`
  );
}

// Every piece of HTML bound for the canvas passes here: no scripts, no event handlers, no script addresses.
// Links that survive keep only the schemes a message may carry.
export function sanitizeHtml(html: string): string {
  const clean = DOMPurify.sanitize(html, { FORBID_TAGS: ["form", "input", "button", "textarea", "select"] });
  if (!clean.includes("href")) return clean;
  const box = document.createElement("template");
  box.innerHTML = clean;
  for (const link of box.content.querySelectorAll("[href]")) {
    const href = link.getAttribute("href") ?? "";
    if (!/^(https?:|mailto:|tel:|cid:|#)/i.test(href.trim()) && /^[a-z][a-z0-9+.-]*:/i.test(href.trim()))
      link.removeAttribute("href");
  }
  return box.innerHTML;
}
