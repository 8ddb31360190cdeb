import { describe, expect, it } from "vitest";
import { blocksToHtml } from "./blockHtml";
import { blockSummary, moveBlock, newBlock, removeBlock, type BlockType, type LayoutBlock } from "./blockKinds";
import { canSave, exportFileName, newDraft, uploadedDraft } from "./templateModel";

const block = (type: BlockType, patch: Partial<LayoutBlock> = {}): LayoutBlock => ({ ...newBlock(type), ...patch });

// The rows of the inner table, one per block.
function rows(html: string): string[] {
  const inner = html.split('max-width:600px;background:#fff;border-radius:12px;overflow:hidden">\n')[1];
  return inner.split("\n</table>")[0].split("\n");
}

describe("blocksToHtml", () => {
  it.each<[BlockType, Partial<LayoutBlock>, string]>([
    [
      "heading",
      {},
      '<tr><td style="padding:24px;margin:0;border:0px solid #dcd5e7;background:#ffffff;text-align:left;color:#332946">' +
        '<h1 style="margin:0px;font-family:Arial,sans-serif;font-size:30px;line-height:1.2">A clear email heading</h1>' +
        "</td></tr>",
    ],
    [
      "text",
      { content: "One\nTwo\r\nThree", align: "center", margin: 6 },
      '<tr><td style="padding:18px;margin:0;border:0px solid #dcd5e7;background:#ffffff;text-align:center;' +
        'color:#332946;font-family:Arial,sans-serif;font-size:16px;line-height:1.65"><div style="margin:6px">' +
        "One<br>Two<br>Three</div></td></tr>",
    ],
    [
      "button",
      { align: "right" },
      '<tr><td style="padding:18px;margin:0;border:0px solid #dcd5e7;background:#8b5dff;text-align:right">' +
        '<a href="https://example.com" style="display:inline-block;margin:0px;padding:13px 22px;border-radius:7px;' +
        "background:#563a9c;color:#ffffff;font-family:Arial,sans-serif;font-size:15px;font-weight:700;" +
        'text-decoration:none">Learn more</a></td></tr>',
    ],
    [
      "image",
      { url: "https://img.example/a.png", alt: "Logo", borderWidth: 2 },
      '<tr><td style="padding:18px;margin:0;border:2px solid #dcd5e7;background:#ffffff;text-align:left">' +
        '<img src="https://img.example/a.png" alt="Logo" width="528" style="display:block;width:100%;' +
        'max-width:528px;height:auto;margin:0px;border:0"></td></tr>',
    ],
    [
      "divider",
      { color: "#123456" },
      '<tr><td style="padding:18px;margin:0;border:0px solid #dcd5e7;background:#ffffff">' +
        '<div style="margin:0px;height:1px;background:#123456"></div></td></tr>',
    ],
    [
      "spacer",
      { height: 40 },
      '<tr><td height="40" style="padding:0px;margin:0;border:0px solid #dcd5e7;background:#ffffff;height:40px;' +
        'font-size:1px;line-height:1px">&nbsp;</td></tr>',
    ],
    [
      "html",
      { content: '<p class="x">Kept <b>as is</b> & unescaped</p>' },
      '<tr><td style="padding:18px;margin:0;border:0px solid #dcd5e7;background:#ffffff">' +
        '<div style="margin:0px"><p class="x">Kept <b>as is</b> & unescaped</p></div></td></tr>',
    ],
  ])("writes a %s block as its row", (type, patch, row) => {
    // A second block keeps a lone HTML block from being taken as a whole document.
    const html = blocksToHtml([block(type, patch), block("divider")]);
    expect(rows(html)[0]).toBe(row);
  });

  it("wraps the rows in a complete document with the outer and inner tables", () => {
    const html = blocksToHtml([block("heading"), block("text")]);
    expect(html.startsWith('<!doctype html>\n<html>\n<head>\n<meta charset="utf-8">\n')).toBe(true);
    expect(html).toContain('<meta name="viewport" content="width=device-width,initial-scale=1">');
    expect(html).toContain('<body style="margin:0;padding:0;background:#f4f1f8">');
    expect(html).toContain(
      '<table role="presentation" width="100%" cellspacing="0" cellpadding="0" border="0" ' +
        'style="width:100%;background:#f4f1f8">\n<tr><td align="center" style="padding:32px 14px">',
    );
    expect(html).toContain('<table role="presentation" width="600"');
    expect(rows(html)).toHaveLength(2);
    expect(html.endsWith("</body>\n</html>")).toBe(true);
  });

  it("escapes the text fields of every kind but the HTML block", () => {
    const hostile = `<script>alert("x")</script> & more`;
    const escaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more";
    const html = blocksToHtml([
      block("heading", { content: hostile }),
      block("text", { content: hostile }),
      block("button", { content: hostile, url: `https://a.example/?q="><script>` }),
      block("image", { url: `x" onerror="alert(1)`, alt: `"><img src=x onerror=alert(2)>` }),
    ]);
    const [heading, text, button, image] = rows(html);
    expect(heading).toContain(`>${escaped}</h1>`);
    expect(text).toContain(`>${escaped}</div>`);
    expect(button).toContain('href="https://a.example/?q=&quot;&gt;&lt;script&gt;"');
    expect(button).toContain(`>${escaped}</a>`);
    expect(image).toContain('src="x&quot; onerror=&quot;alert(1)"');
    expect(image).toContain('alt="&quot;&gt;&lt;img src=x onerror=alert(2)&gt;"');
    expect(html).not.toContain("<script>");
  });

  it("keeps sizes within their floors and colours to colour values", () => {
    const html = blocksToHtml([
      block("spacer", { height: 3 }),
      block("text", { padding: -5, margin: -2, borderWidth: -1 }),
      block("heading", { padding: Number.NaN, color: "red;background:url(x)", background: "#abc" }),
    ]);
    const [spacer, text, heading] = rows(html);
    expect(spacer).toContain('<td height="8" style="padding:0px;');
    expect(spacer).toContain(";height:8px;");
    expect(text).toContain('style="padding:0px;margin:0;border:0px solid');
    expect(text).toContain('<div style="margin:0px">');
    expect(heading).toContain("padding:0px;");
    expect(heading).toContain("background:#abc;");
    expect(heading).toContain(";color:#332946");
    expect(heading).not.toContain("url(x)");
  });

  it.each([
    ["<!DOCTYPE html><html><body>Hi</body></html>", true],
    ["<html lang='en'><body>Hi</body></html>", true],
    ["<HTML>\n<body>Hi</body></HTML>", true],
    ["<p>Hi</p>", false],
    ["<htmlish>no</htmlish>", false],
    ["<!doctypes>", false],
  ])("a lone HTML block %j is kept unchanged: %s", (content, kept) => {
    const html = blocksToHtml([block("html", { content })]);
    if (kept) expect(html).toBe(content);
    else expect(rows(html)).toEqual([expect.stringContaining(`<div style="margin:0px">${content}</div>`)]);
  });

  it("nests a whole document inside the table layout once another block is added", () => {
    const design = "<!doctype html><html><body><p>Design</p></body></html>";
    const html = blocksToHtml([block("html", { content: design }), block("button")]);
    expect(html.startsWith("<!doctype html>\n<html>")).toBe(true);
    expect(rows(html)[0]).toContain(`<div style="margin:0px">${design}</div>`);
  });
});

describe("block list", () => {
  it("starts each kind with its defaults and a fresh id", () => {
    const [a, b] = [newBlock("text"), newBlock("text")];
    expect(a.id).toMatch(/^\d+-[0-9a-z]+$/);
    expect(a.id).not.toBe(b.id);
    expect(newBlock("spacer")).toMatchObject({ padding: 0, height: 28, align: "left", borderColor: "#dcd5e7" });
    expect(newBlock("html", "<p>Body</p>").content).toBe("<p>Body</p>");
  });

  it("sums a block up by its content, else its address, else its height", () => {
    expect(blockSummary(block("text", { content: "x".repeat(100) }))).toBe("x".repeat(72));
    expect(blockSummary(block("image", { url: "https://a.example/i.png" }))).toBe("https://a.example/i.png");
    expect(blockSummary(block("spacer", { height: 40 }))).toBe("40px");
  });

  it("moves and removes blocks, and never leaves the list empty", () => {
    const [a, b, c] = [block("heading"), block("text"), block("button")];
    const list = [a, b, c];
    expect(moveBlock(list, 0, -1)).toBe(list);
    expect(moveBlock(list, 2, 1)).toBe(list);
    expect(moveBlock(list, 1, -1).map((x) => x.id)).toEqual([b.id, a.id, c.id]);
    expect(removeBlock(list, b.id)).toEqual({ blocks: [a, c], selectedId: a.id });
    expect(removeBlock(list, a.id)).toEqual({ blocks: [b, c], selectedId: b.id });
    const last = removeBlock([a], a.id);
    expect(last.blocks).toHaveLength(1);
    expect(last.blocks[0]).toMatchObject({ type: "text", content: newBlock("text").content });
    expect(last.selectedId).toBe(last.blocks[0].id);
  });
});

describe("template rules", () => {
  it.each([
    ["Offer: A/B?", "html", "Offer- A-B-.html"],
    ["Offer: A/B?", "plain", "Offer- A-B-.txt"],
    ["  ", "html", "email-template.html"],
    ['a<>:"/\\|?*b', "plain", "a-b.txt"],
    ["  Spring news  ", "html", "Spring news.html"],
  ] as const)("suggests %j as a %s file named %j", (name, format, file) => {
    expect(exportFileName(name, format)).toBe(file);
  });

  it("saves only with a name and the current format's body", () => {
    const draft = newDraft();
    expect(canSave({ ...draft, name: "   " })).toBe(false);
    expect(canSave({ ...draft, name: "News", htmlBody: "  \n " })).toBe(false);
    expect(canSave({ ...draft, name: "News" })).toBe(true);
    expect(canSave({ ...draft, name: "News", format: "plain", htmlBody: "" })).toBe(true);
    expect(canSave({ ...draft, name: "News", format: "plain", textBody: " " })).toBe(false);
  });

  it("names an uploaded file's template after the file, without its HTML extension", () => {
    expect(uploadedDraft("Spring.HTM", "<p>x</p>")).toMatchObject({
      id: null,
      name: "Spring",
      format: "html",
      htmlBody: "<p>x</p>",
      tab: "visual",
    });
    expect(uploadedDraft("news.html.html", "").name).toBe("news.html");
    expect(uploadedDraft("notes.txt", "").name).toBe("notes.txt");
  });
});
