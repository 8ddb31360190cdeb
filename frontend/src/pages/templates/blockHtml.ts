// The e-mail document built from the layout editor's blocks: table markup with inline styles, which mail
// programs render far more faithfully than modern layout.
import { escapeHtml } from "../../components/editor/editorHtml";
import type { LayoutBlock } from "./blockKinds";

const wholeDocument = /<!doctype[\s>]|<html[\s>]/i;

// A number field may hold anything the user typed; the document gets finite pixels, never fewer than `least`.
function px(value: number, least: number): number {
  return Number.isFinite(value) ? Math.max(least, value) : least;
}

// Colours come from colour pickers; anything else would end up inside a style attribute, so it falls back.
function colour(value: string, fallback: string): string {
  return /^#[0-9a-f]{3,8}$/i.test(value) ? value : fallback;
}

function cellStyle(block: LayoutBlock): string {
  return (
    `padding:${px(block.padding, 0)}px;margin:0;` +
    `border:${px(block.borderWidth, 0)}px solid ${colour(block.borderColor, "#dcd5e7")};` +
    `background:${colour(block.background, "#ffffff")}`
  );
}

const aligned = (block: LayoutBlock) => `;text-align:${block.align}`;
const textColour = (block: LayoutBlock) => `;color:${colour(block.color, "#332946")}`;

function blockCell(block: LayoutBlock): string {
  const base = cellStyle(block);
  const margin = `margin:${px(block.margin, 0)}px`;
  const text = escapeHtml(block.content);
  const address = escapeHtml(block.url);
  switch (block.type) {
    case "heading":
      return (
        `<td style="${base}${aligned(block)}${textColour(block)}">` +
        `<h1 style="${margin};font-family:Arial,sans-serif;font-size:30px;line-height:1.2">${text}</h1></td>`
      );
    case "text":
      return (
        `<td style="${base}${aligned(block)}${textColour(block)};font-family:Arial,sans-serif;font-size:16px;` +
        `line-height:1.65"><div style="${margin}">${text.replace(/\r\n|\r|\n/g, "<br>")}</div></td>`
      );
    case "button":
      return (
        `<td style="${base}${aligned(block)}"><a href="${address}" style="display:inline-block;${margin};` +
        `padding:13px 22px;border-radius:7px;background:#563a9c;color:${colour(block.color, "#ffffff")};` +
        `font-family:Arial,sans-serif;font-size:15px;font-weight:700;text-decoration:none">${text}</a></td>`
      );
    case "image":
      return (
        `<td style="${base}${aligned(block)}"><img src="${address}" alt="${escapeHtml(block.alt)}" width="528" ` +
        `style="display:block;width:100%;max-width:528px;height:auto;${margin};border:0"></td>`
      );
    case "divider":
      return (
        `<td style="${base}"><div style="${margin};height:1px;background:${colour(block.color, "#332946")}">` +
        `</div></td>`
      );
    case "spacer": {
      const height = px(block.height, 8);
      return `<td height="${height}" style="${base};height:${height}px;font-size:1px;line-height:1px">&nbsp;</td>`;
    }
    case "html":
      return `<td style="${base}"><div style="${margin}">${block.content}</div></td>`;
  }
}

// The whole HTML body for a list of blocks. A single HTML block that already is a complete document (an
// uploaded or stored design) is kept exactly as it is.
export function blocksToHtml(blocks: LayoutBlock[]): string {
  if (blocks.length === 1 && blocks[0].type === "html" && wholeDocument.test(blocks[0].content))
    return blocks[0].content;
  const rows = blocks.map((block) => `<tr>${blockCell(block)}</tr>`).join("\n");
  return [
    "<!doctype html>",
    "<html>",
    "<head>",
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width,initial-scale=1">',
    "</head>",
    '<body style="margin:0;padding:0;background:#f4f1f8">',
    '<table role="presentation" width="100%" cellspacing="0" cellpadding="0" border="0" ' +
      'style="width:100%;background:#f4f1f8">',
    '<tr><td align="center" style="padding:32px 14px">',
    '<table role="presentation" width="600" cellspacing="0" cellpadding="0" border="0" ' +
      'style="width:100%;max-width:600px;background:#fff;border-radius:12px;overflow:hidden">',
    rows,
    "</table>",
    "</td></tr>",
    "</table>",
    "</body>",
    "</html>",
  ].join("\n");
}
