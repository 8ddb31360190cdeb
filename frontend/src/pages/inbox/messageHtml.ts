// Received HTML on its way to the reader. The frame that shows it is sandboxed without scripts and with an opaque
// origin, and its own policy allows no script either; this cleaning is what keeps the message from loading
// styles, forms or frames, from carrying live script addresses, and what puts the stored inline images in place.
import { contentIdKey } from "./inboxModel";

const removedElements = [
  "script",
  "noscript",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "applet",
  "form",
  "input",
  "button",
  "textarea",
  "select",
  "option",
  "meta",
  "base",
  "link",
  "svg",
  "math",
  "video",
  "audio",
  "source",
  "track",
];

const removedAttributes = new Set(["srcdoc", "action", "formaction", "ping", "background", "lowsrc", "srcset"]);

export const blockedImageAlt = "Remote image blocked";

export const messagePolicy =
  "default-src 'none'; img-src data: cid: https: http:; style-src 'unsafe-inline'; script-src 'none'; " +
  "font-src data:; base-uri 'none'; form-action 'none'";

const messageStyles = `
:root { color-scheme: light; }
html, body { margin: 0; background: #ffffff; color: #1f1b2a; }
body { padding: 16px; font: 14px/1.5 Arial, Helvetica, sans-serif; overflow-wrap: anywhere; }
img, table { max-width: 100% !important; }
img { height: auto; }
img[data-remote-image-blocked="true"] {
  display: inline-block; min-width: 140px; min-height: 36px; padding: 8px; box-sizing: border-box;
  border: 1px dashed #9a93a8; border-radius: 6px; color: #5c5569; font-size: 12px; vertical-align: middle;
}
blockquote { margin: 8px 0 8px 4px; padding-left: 12px; border-left: 3px solid #d4cfe0; color: #4a4458; }
a { color: #4a2fa0; }
pre { white-space: pre-wrap; }
`;

// CSS escapes ("u\72l(", "\40import") are undone first, so that what follows sees what the browser would see.
function decodeCssEscapes(css: string): string {
  return css.replace(/\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|([^\n\r\f0-9a-fA-F]))/g, (_whole, hex, char) => {
    if (hex === undefined) return char as string;
    const code = parseInt(hex as string, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
  });
}

// Removes every `name(...)` call, its argument included even when it holds quotes or nested brackets.
function removeCalls(css: string, name: RegExp): string {
  let out = "";
  let rest = css;
  for (;;) {
    const match = name.exec(rest);
    if (!match) return out + rest;
    out += rest.slice(0, match.index);
    let i = match.index + match[0].length;
    let depth = 1;
    let quote = "";
    while (i < rest.length && depth > 0) {
      const c = rest[i];
      if (quote) {
        if (c === quote) quote = "";
      } else if (c === '"' || c === "'") quote = c;
      else if (c === "(") depth += 1;
      else if (c === ")") depth -= 1;
      i += 1;
    }
    rest = rest.slice(i);
  }
}

export function cleanCss(css: string): string {
  let text = decodeCssEscapes(css).replace(/\/\*[\s\S]*?(\*\/|$)/g, "");
  text = text.replace(/@import[^;{}]*(;|$)/gi, "");
  text = removeCalls(text, /(?:url|expression|(?:-webkit-)?image-set)\s*\(/i);
  text = text.replace(/(?:behavior|-moz-binding)\s*:[^;}]*;?/gi, "");
  return text;
}

const webOrMail = /^(https?:\/\/|mailto:)/i;
const shownImage = /^(https?:\/\/|data:image\/)/i;

export interface CleanMessage {
  // The cleaned message: the text of its style elements and its body.
  styles: string[];
  body: string;
  // The web addresses of its links, each once, in document order.
  links: string[];
}

function cleanImage(image: Element, inlineImages: Map<string, string>): void {
  const source = (image.getAttribute("src") ?? "").trim();
  if (/^cid:/i.test(source)) {
    const resolved = inlineImages.get(contentIdKey(source.slice(4)));
    if (resolved) {
      image.setAttribute("src", resolved);
      return;
    }
  } else if (shownImage.test(source)) return;
  image.removeAttribute("src");
  image.setAttribute("data-remote-image-blocked", "true");
  if (!image.hasAttribute("alt") || image.getAttribute("alt")!.trim() === "")
    image.setAttribute("alt", blockedImageAlt);
}

export function cleanMessageHtml(html: string, inlineImages: Map<string, string>): CleanMessage {
  const doc = new DOMParser().parseFromString(html, "text/html");
  doc.querySelectorAll(removedElements.join(",")).forEach((element) => element.remove());
  const links: string[] = [];
  for (const element of doc.querySelectorAll("*")) {
    for (const name of element.getAttributeNames()) {
      const lower = name.toLowerCase();
      if (lower.startsWith("on") || removedAttributes.has(lower)) element.removeAttribute(name);
    }
    const style = element.getAttribute("style");
    if (style !== null) element.setAttribute("style", cleanCss(style));
    if (element.hasAttribute("href")) {
      const href = element.getAttribute("href")!.trim();
      if (webOrMail.test(href)) {
        element.setAttribute("href", href);
        if (/^https?:/i.test(href) && !links.includes(href)) links.push(href);
      } else element.removeAttribute("href");
    }
    if (element.localName === "a") {
      element.setAttribute("target", "_blank");
      element.setAttribute("rel", "noopener noreferrer nofollow");
    }
    if (element.localName === "img") cleanImage(element, inlineImages);
  }
  const styles: string[] = [];
  doc.querySelectorAll("style").forEach((element) => {
    styles.push(cleanCss(element.textContent ?? ""));
    element.remove();
  });
  return { styles, body: doc.body.innerHTML, links };
}

function styleText(css: string): string {
  // Inside a style element only "</style" could end it early.
  return css.replace(/<\/(style)/gi, "<\\/$1");
}

// The whole document the reader's frame shows.
export function messageDocument(message: CleanMessage): string {
  const own = message.styles.map((css) => `<style>${styleText(css)}</style>`).join("");
  return (
    `<!DOCTYPE html><html><head><meta charset="utf-8"><meta name="referrer" content="no-referrer">` +
    `<meta http-equiv="Content-Security-Policy" content="${messagePolicy}">` +
    `${own}<style>${messageStyles}</style></head><body>${message.body}</body></html>`
  );
}
