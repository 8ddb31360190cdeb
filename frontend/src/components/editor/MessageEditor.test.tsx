import { act, createRef } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { buttonHtml, imageHtml, linkAddress, sanitizeHtml } from "./editorHtml";
import { MessageEditor, type MessageEditorHandle } from "./MessageEditor";

function mount(props: { mode?: "html" | "plain"; value: string; hideSource?: boolean }) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const handle = createRef<MessageEditorHandle>();
  const onChange = vi.fn();
  const draw = (value: string) =>
    act(() =>
      root.render(
        <MessageEditor
          mode={props.mode ?? "html"}
          value={value}
          onChange={onChange}
          hideSource={props.hideSource}
          ref={handle}
        />,
      ),
    );
  draw(props.value);
  const canvas = () => host.querySelector(".editor-canvas") as HTMLDivElement;
  const button = (label: string) => host.querySelector(`button[title="${label}"]`) as HTMLButtonElement | null;
  return { host, handle, onChange, draw, canvas, button };
}

describe("addresses and escaping", () => {
  it.each([
    ["example.com/a.png", "https://example.com/a.png"],
    ["  HTTP://x.test/a.png ", "HTTP://x.test/a.png"],
    ["cid:logo", "cid:logo"],
    ["DATA:image/png;base64,AAAA", "DATA:image/png;base64,AAAA"],
    ["javascript:alert(1)", "https://javascript:alert(1)"],
  ])("an image typed as %j points at %j", (typed, address) => {
    const box = document.createElement("div");
    box.innerHTML = imageHtml(typed, "", "50%");
    expect(box.querySelector("img")!.getAttribute("src")).toBe(address);
  });

  it("escapes button texts, alternative texts and addresses instead of making markup", () => {
    const box = document.createElement("div");
    box.innerHTML =
      buttonHtml('<b>Go</b> & "win"', 'x.test/?a="1"><script>', "75%") + imageHtml("a.test/i.png", '"><img>', "25%");
    const link = box.querySelector("a")!;
    expect(link.textContent).toBe('<b>Go</b> & "win"');
    expect(link.querySelector("b")).toBeNull();
    expect(link.getAttribute("href")).toBe('https://x.test/?a="1"><script>');
    expect(link.style.width).toBe("75%");
    expect(box.querySelectorAll("img")).toHaveLength(1);
    expect(box.querySelector("img")!.getAttribute("alt")).toBe('"><img>');
    expect(box.querySelector("script")).toBeNull();
  });

  it.each([
    ["https://a.test", "https://a.test"],
    ["mailto:me@a.test", "mailto:me@a.test"],
    ["TEL:+60123", "TEL:+60123"],
    ["a.test/page", "https://a.test/page"],
    ["localhost:8080/x", "https://localhost:8080/x"],
    ["javascript:alert(1)", null],
    ["  JaVa\tScRiPt:alert(1)", null],
    ["data:text/html,<script>", null],
    ["file:///etc/passwd", null],
    ["   ", null],
  ])("a link typed as %j becomes %j", (typed, expected) => {
    expect(linkAddress(typed)).toBe(expected);
  });

  it("cleans scripts, handlers and script links out of HTML bound for the canvas", () => {
    const clean = sanitizeHtml(
      '<p onclick="x()">Hi</p><script>x()</script><img src="y" onerror="x()"><a href="javascript:x()">a</a>' +
        '<a href="vbscript:x">b</a><a href="https://ok.test">c</a><span style="color: red">d</span>',
    );
    const box = document.createElement("div");
    box.innerHTML = clean;
    expect(box.querySelector("script")).toBeNull();
    expect(clean).not.toMatch(/onclick|onerror|javascript:|vbscript:/i);
    expect([...box.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual([null, null, "https://ok.test"]);
    expect(box.querySelector("span")!.getAttribute("style")).toBe("color: red");
  });
});

describe("MessageEditor", () => {
  it("never runs an image's onerror handler from a host value or a host insertion", async () => {
    const ran = vi.fn();
    vi.stubGlobal("quillEditorProbe", ran);
    const editor = mount({ value: '<p>Hi</p><img src="x:" onerror="quillEditorProbe()">' });
    act(() => editor.handle.current!.insertHtml('<img src="nothing" onerror="quillEditorProbe()">'));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(ran).not.toHaveBeenCalled();
    expect(editor.canvas().querySelectorAll("img")).toHaveLength(2);
    expect(editor.canvas().innerHTML).not.toContain("onerror");
  });

  it("inserts at the end without a remembered selection and reports the canvas's HTML", () => {
    const editor = mount({ value: "<p>Dear</p>" });
    act(() => editor.handle.current!.insertText(" {{firstName}}<b>"));
    expect(editor.canvas().innerHTML).toBe("<p>Dear</p> {{firstName}}&lt;b&gt;");
    expect(editor.onChange).toHaveBeenLastCalledWith("<p>Dear</p> {{firstName}}&lt;b&gt;");
  });

  it("inserts at the remembered selection, and only as text in plain mode", () => {
    const editor = mount({ mode: "plain", value: "Hello world" });
    const text = editor.canvas().firstChild!;
    const range = document.createRange();
    range.setStart(text, 5);
    range.collapse(true);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    act(() => editor.canvas().dispatchEvent(new MouseEvent("mouseup", { bubbles: true })));
    act(() => editor.handle.current!.insertHtml("<i>,</i>"));
    expect(editor.canvas().textContent).toBe("Hello<i>,</i> world");
    expect(editor.canvas().querySelector("i")).toBeNull();
  });

  it("keeps the user's typing while the canvas has the focus, and takes the next value after it", () => {
    const editor = mount({ value: "<p>one</p>" });
    editor.canvas().focus();
    editor.canvas().innerHTML = "<p>typing</p>";
    editor.draw("<p>refreshed</p>");
    expect(editor.canvas().innerHTML).toBe("<p>typing</p>");
    editor.canvas().blur();
    editor.draw("<p>loaded template</p>");
    expect(editor.canvas().innerHTML).toBe("<p>loaded template</p>");
  });

  it("wraps a selection in a heading style and leaves an empty selection alone", () => {
    const editor = mount({ value: "<p>Big news</p>" });
    const select = editor.host.querySelector('select[title="Text style"]') as HTMLSelectElement;
    const choose = (value: string) =>
      act(() => {
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
    choose("h2");
    expect(editor.canvas().querySelector("span")).toBeNull();
    const range = document.createRange();
    range.selectNodeContents(editor.canvas().querySelector("p")!);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    act(() => editor.canvas().dispatchEvent(new MouseEvent("mouseup", { bubbles: true })));
    choose("h2");
    const span = editor.canvas().querySelector("span")!;
    expect(span.dataset.textStyle).toBe("h2");
    expect(span.getAttribute("style")).toBe("font-size: 28px; font-weight: 700; line-height: 1.25;");
    expect(span.textContent).toBe("Big news");
    expect(editor.onChange).toHaveBeenLastCalledWith(editor.canvas().innerHTML);
  });

  it("adds a link only with an allowed scheme", () => {
    const editor = mount({ value: "<p>x</p>" });
    // The test document has no editing commands; the web view's own createLink is stood in for.
    const exec = vi.fn(() => true);
    Object.defineProperty(document, "execCommand", { value: exec, configurable: true });
    const prompt = vi.spyOn(window, "prompt");
    prompt.mockReturnValueOnce("javascript:alert(document.cookie)");
    act(() => editor.button("Add link")!.click());
    expect(exec).not.toHaveBeenCalled();
    prompt.mockReturnValueOnce("shop.test/sale");
    act(() => editor.button("Add link")!.click());
    expect(exec).toHaveBeenCalledWith("createLink", false, "https://shop.test/sale");
    delete (document as { execCommand?: unknown }).execCommand;
  });

  it("inserts a placeholder at the source view's cursor and leaves the cursor after it", () => {
    const editor = mount({ value: "<p>Hi </p>" });
    act(() => editor.button("Edit HTML source")!.click());
    const area = editor.host.querySelector(".editor-source") as HTMLTextAreaElement;
    area.setSelectionRange(6, 6);
    act(() => editor.handle.current!.insertText("{{name}}"));
    expect(editor.onChange).toHaveBeenLastCalledWith("<p>Hi {{name}}</p>");
    editor.draw("<p>Hi {{name}}</p>");
    expect([area.selectionStart, area.selectionEnd]).toEqual([14, 14]);
    act(() => editor.button("Return to visual editor")!.click());
    expect(editor.canvas().innerHTML).toBe("<p>Hi {{name}}</p>");
  });

  it("offers no source view with hideSource or in plain mode", () => {
    expect(mount({ value: "", hideSource: true }).button("Edit HTML source")).toBeNull();
    const plain = mount({ mode: "plain", value: "" });
    expect(plain.button("Edit HTML source")).toBeNull();
    expect(plain.host.querySelector(".editor-mode-label")!.textContent).toBe("Plain text editor");
  });
});
