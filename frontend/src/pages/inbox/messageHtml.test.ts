import { describe, expect, it } from "vitest";
import { cleanCss, cleanMessageHtml, messageDocument, messagePolicy } from "./messageHtml";

const images = new Map([["logo@mail", "data:image/png;base64,AAAA"]]);
const clean = (html: string) => cleanMessageHtml(html, images);
const body = (html: string) => {
  const box = document.createElement("div");
  box.innerHTML = clean(html).body;
  return box;
};

describe("cleanMessageHtml", () => {
  it.each([
    ["script element", "<p>hi</p><script>parent.pwned = 1</script>", "script"],
    ["script hidden in noscript", "<noscript><p title='</noscript><script>x()</script>'></p></noscript>", "script"],
    [
      "frames and objects",
      "<iframe src='https://x.test'></iframe><object data='x'></object><embed src='x'>",
      "iframe,object,embed",
    ],
    [
      "forms and their fields",
      "<form action='https://x.test'><input name='a'><button>Go</button></form>",
      "form,input,button",
    ],
    ["svg with its own script", "<svg><script>x()</script><a href='javascript:x()'>a</a></svg>", "svg,script"],
    [
      "base and meta refresh",
      "<base href='https://x.test/'><meta http-equiv='refresh' content='0;url=https://x.test'>",
      "base,meta",
    ],
    [
      "media",
      "<video poster='https://x.test/p.png'><source src='x.mp4'></video><audio src='a.mp3'></audio>",
      "video,audio,source",
    ],
  ])("removes %s", (_name, html, selectors) => {
    expect(body(html).querySelector(selectors)).toBeNull();
  });

  it.each([
    ["onclick", "<p onclick='parent.pwned = 1'>x</p>", "p", "onclick"],
    ["upper-case handler", "<div ONMOUSEOVER='x()'>x</div>", "div", "onmouseover"],
    ["error handler of an image", "<img src='https://x.test/a.png' onerror='x()'>", "img", "onerror"],
    ["srcset", "<img src='https://x.test/a.png' srcset='https://y.test/b.png 2x'>", "img", "srcset"],
    ["background", "<table background='https://x.test/bg.png'><tr><td>x</td></tr></table>", "table", "background"],
    ["ping", "<a href='https://x.test' ping='https://track.test'>x</a>", "a", "ping"],
  ])("removes the %s attribute", (_name, html, selector, attribute) => {
    expect(body(html).querySelector(selector)!.hasAttribute(attribute)).toBe(false);
  });

  it.each([
    ["a script scheme", "javascript:parent.pwned=1", null],
    ["a script scheme with white space and capitals", "  JaVaScRiPt:x()", null],
    ["a tab inside the scheme", "java\tscript:x()", null],
    ["a data address", "data:text/html,<script>x()</script>", null],
    ["a relative address", "/ipc/exit_app", null],
    ["a web address, trimmed", "  https://example.test/a?b=1  ", "https://example.test/a?b=1"],
    ["a mail address", "MAILTO:ada@example.test", "MAILTO:ada@example.test"],
  ])("links with %s keep %s", (_name, href, kept) => {
    const link = body(`<a href="${href}">x</a>`).querySelector("a")!;
    expect(link.getAttribute("href")).toBe(kept);
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toBe("noopener noreferrer nofollow");
  });

  it("lists each web link once, in order, and no mail or script address", () => {
    const links = clean(
      "<a href='https://b.test'>b</a><a href='mailto:x@y.test'>m</a><a href='javascript:x()'>j</a>" +
        "<a href='http://a.test'>a</a><area href='https://b.test'>",
    ).links;
    expect(links).toEqual(["https://b.test", "http://a.test"]);
  });

  it.each([
    ["a stored inline image", "cid:logo@mail", "data:image/png;base64,AAAA", null],
    ["a Content-ID in brackets and capitals", "cid:<LOGO@Mail> ", "data:image/png;base64,AAAA", null],
    ["an inline image that is not stored", "cid:other@mail", null, "Remote image blocked"],
    ["a remote image", "https://cdn.test/a.png", "https://cdn.test/a.png", null],
    ["an embedded picture", "data:image/gif;base64,R0lG", "data:image/gif;base64,R0lG", null],
    ["an embedded page", "data:text/html;base64,PHNjcmlwdD4=", null, "Remote image blocked"],
    ["a local file", "file:///etc/passwd", null, "Remote image blocked"],
  ])("%s", (_name, src, shown, alt) => {
    const image = body(`<img src="${src}">`).querySelector("img")!;
    expect(image.getAttribute("src")).toBe(shown);
    expect(image.getAttribute("data-remote-image-blocked")).toBe(shown === null ? "true" : null);
    expect(image.getAttribute("alt")).toBe(alt);
  });

  it("keeps the alternative text of a blocked image", () => {
    const image = body('<img src="cid:gone" alt="Company logo">').querySelector("img")!;
    expect(image.getAttribute("alt")).toBe("Company logo");
  });

  it("cleans style attributes and style elements, wherever they stand", () => {
    const result = clean(
      "<head><style>@import 'https://x.test/a.css'; p { color: red; background: url(https://t.test/p.gif) }</style>" +
        "</head><body><p style=\"background-image: url('https://t.test/q.gif'); color: blue\">x</p></body>",
    );
    expect(result.styles).toHaveLength(1);
    expect(result.styles[0]).not.toMatch(/import|url|t\.test/);
    expect(result.styles[0]).toContain("color: red");
    expect(result.body).not.toContain("url(");
    expect(result.body).toContain("color: blue");
    expect(result.body).not.toContain("<style");
  });
});

describe("cleanCss", () => {
  it.each([
    ["url with a closing bracket inside quotes", "a { background: url('x).png') red }", "url"],
    ["escaped url", "a { background: u\\72l(https://t.test/x.png) }", "t.test"],
    ["escaped import", "\\40import 'https://x.test/a.css'; a { color: red }", "x.test"],
    ["url split by a comment", "a { background: ur/**/l(https://t.test/x) }", "t.test"],
    ["expression", "a { width: expression(alert(1)) }", "expression"],
    ["image-set", "a { background: image-set('https://t.test/x.png' 1x) }", "t.test"],
    ["behavior", "a { behavior: url(x.htc); color: red }", "behavior"],
    ["-moz-binding", "a { -moz-binding: url('https://x.test/b.xml#x'); }", "binding"],
  ])("removes %s", (_name, css, gone) => {
    expect(cleanCss(css)).not.toContain(gone);
  });

  it("keeps plain declarations", () => {
    expect(cleanCss("p { color: #333; margin: 0 }")).toBe("p { color: #333; margin: 0 }");
  });
});

describe("messageDocument", () => {
  it("wraps the message with its charset, referrer rule, policy and the fixed sheet after its own styles", () => {
    const html = messageDocument({
      styles: ["p { color: red } </style><script>x()</script>"],
      body: "<p>x</p>",
      links: [],
    });
    const doc = new DOMParser().parseFromString(html, "text/html");
    expect(doc.querySelector("meta[charset]")!.getAttribute("charset")).toBe("utf-8");
    expect(doc.querySelector('meta[name="referrer"]')!.getAttribute("content")).toBe("no-referrer");
    expect(doc.querySelector('meta[http-equiv="Content-Security-Policy"]')!.getAttribute("content")).toBe(
      messagePolicy,
    );
    expect(doc.querySelector("script")).toBeNull();
    expect(doc.querySelectorAll("style")).toHaveLength(2);
    expect(doc.body.innerHTML).toBe("<p>x</p>");
  });
});
