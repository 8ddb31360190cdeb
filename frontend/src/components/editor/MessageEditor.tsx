// The one editor for message content: a visual HTML canvas with an optional source view, or a plain-text canvas.
// Hosts hold the value; the editor reports every change and lets the host insert at the user's cursor.
import { useContext, useEffect, useImperativeHandle, useRef, useState, type ReactNode, type Ref } from "react";
import { translateText } from "../../platform/i18n";
import { ShellContext } from "../../platform/ShellContext";
import {
  buttonHtml,
  imageHtml,
  insertSizes,
  linkAddress,
  sanitizeHtml,
  textStyles,
  type InsertSize,
  type TextStyle,
} from "./editorHtml";
import { Icon } from "../Icon";
import "./MessageEditor.css";

export interface MessageEditorHandle {
  insertText: (text: string) => void;
  insertHtml: (html: string) => void;
}

export interface MessageEditorProps {
  mode: "html" | "plain";
  value: string;
  onChange: (value: string) => void;
  hideSource?: boolean;
  ref?: Ref<MessageEditorHandle>;
}

const styleLabels: [TextStyle, string][] = [
  ["normal", "Normal text"],
  ["h1", "Heading 1"],
  ["h2", "Heading 2"],
  ["h3", "Heading 3"],
  ["h4", "Heading 4"],
  ["h5", "Heading 5"],
  ["h6", "Heading 6"],
];

function canvasText(canvas: HTMLElement): string {
  return typeof canvas.innerText === "string" ? canvas.innerText : (canvas.textContent ?? "");
}

// Chromium's insertText makes each line break of a multi-line text a new block, and the text of such blocks reads
// with one blank line more than the canvas shows. Put in line by line with the canvas's own line breaks (what the
// Enter key inserts), the text reads back exactly as shown. Stops at the first step the web view refuses.
function insertLines(text: string): boolean {
  return text
    .split(/\r\n|\r|\n/)
    .every(
      (line, index) =>
        (index === 0 || document.execCommand("insertLineBreak")) &&
        (line === "" || document.execCommand("insertText", false, line)),
    );
}

// Input methods, text tools and automation hand over text through the browser's insert-text path; with line
// breaks in it, that text goes in line by line too (at the place the browser meant to replace).
function interceptLines(event: InputEvent): void {
  if (event.inputType !== "insertText" && event.inputType !== "insertReplacementText") return;
  const text = event.data ?? event.dataTransfer?.getData("text/plain") ?? "";
  if (!/[\r\n]/.test(text)) return;
  event.preventDefault();
  const [target] = event.getTargetRanges();
  if (target) {
    const range = document.createRange();
    range.setStart(target.startContainer, target.startOffset);
    range.setEnd(target.endContainer, target.endOffset);
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  }
  insertLines(text);
}

// Puts a fragment at the range and leaves the cursor after it; used when the web view's own insert command is
// not available.
function insertAtRange(range: Range, fragment: DocumentFragment): void {
  const last = fragment.lastChild;
  range.deleteContents();
  range.insertNode(fragment);
  if (last) {
    range.setStartAfter(last);
    range.collapse(true);
  }
  const selection = window.getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

export function MessageEditor(props: MessageEditorProps) {
  const shell = useContext(ShellContext);
  const language = shell?.language ?? "en";
  const say = (text: string) => translateText(text, language);
  const canvas = useRef<HTMLDivElement>(null);
  const source = useRef<HTMLTextAreaElement>(null);
  const saved = useRef<Range | null>(null);
  const sourceCursor = useRef<number | null>(null);
  const [sourceOpen, setSourceOpen] = useState(false);
  const [size, setSize] = useState<InsertSize>("50%");
  const html = props.mode === "html";
  const showingSource = html && sourceOpen && !props.hideSource;

  // The host's value reaches the canvas only while the user is not typing in it.
  useEffect(() => {
    const box = canvas.current;
    if (!box || document.activeElement === box) return;
    if (html) {
      if (box.innerHTML !== props.value) box.innerHTML = sanitizeHtml(props.value);
    } else if (canvasText(box) !== props.value) {
      box.textContent = props.value;
    }
  }, [props.value, html, showingSource]);

  // Each line goes in as its own input, which reports the change.
  useEffect(() => {
    const box = canvas.current;
    if (!box || html) return;
    box.addEventListener("beforeinput", interceptLines);
    return () => box.removeEventListener("beforeinput", interceptLines);
  }, [html]);

  // After an insertion into the source, the cursor goes just after the inserted part.
  useEffect(() => {
    const area = source.current;
    if (!area || sourceCursor.current === null) return;
    area.focus();
    area.setSelectionRange(sourceCursor.current, sourceCursor.current);
    sourceCursor.current = null;
  }, [props.value]);

  const report = () => {
    const box = canvas.current;
    if (box) props.onChange(html ? box.innerHTML : canvasText(box));
  };

  const remember = () => {
    const box = canvas.current;
    const selection = window.getSelection();
    if (!box || !selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    if (box.contains(range.commonAncestorContainer)) saved.current = range.cloneRange();
  };

  // Focus and the remembered selection (or the end of the content) before any command.
  const restore = (): Range | null => {
    const box = canvas.current;
    if (!box) return null;
    box.focus();
    let range = saved.current;
    if (!range || !box.contains(range.commonAncestorContainer)) {
      range = document.createRange();
      range.selectNodeContents(box);
      range.collapse(false);
    }
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    return range;
  };

  const command = (name: string, argument?: string) => {
    restore();
    document.execCommand(name, false, argument);
    report();
    remember();
  };

  const insertIntoCanvas = (content: string, asHtml: boolean) => {
    const range = restore();
    if (!range) return;
    const clean = asHtml ? sanitizeHtml(content) : content;
    let done = false;
    try {
      done = asHtml ? document.execCommand("insertHTML", false, clean) : insertLines(clean);
    } catch {
      done = false;
    }
    if (!done) {
      const fragment = asHtml ? range.createContextualFragment(clean) : document.createDocumentFragment();
      if (!asHtml) fragment.appendChild(document.createTextNode(clean));
      insertAtRange(range, fragment);
    }
    report();
    remember();
  };

  const insertIntoSource = (content: string) => {
    const area = source.current;
    const start = area ? area.selectionStart : props.value.length;
    const end = area ? area.selectionEnd : props.value.length;
    sourceCursor.current = start + content.length;
    props.onChange(props.value.slice(0, start) + content + props.value.slice(end));
  };

  const insert = (content: string, asHtml: boolean) => {
    if (showingSource) insertIntoSource(content);
    else insertIntoCanvas(content, asHtml && html);
  };

  useImperativeHandle(props.ref, () => ({
    insertText: (text: string) => insert(text, false),
    insertHtml: (markup: string) => insert(markup, true),
  }));

  const applyTextStyle = (style: TextStyle) => {
    const range = restore();
    if (!range || range.collapsed) return;
    const span = document.createElement("span");
    span.dataset.textStyle = style;
    span.setAttribute("style", textStyles[style]);
    span.appendChild(range.extractContents());
    range.insertNode(span);
    range.selectNode(span);
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
    saved.current = range.cloneRange();
    report();
  };

  const addLink = () => {
    const typed = window.prompt(say("Enter the link URL"));
    if (!typed || typed.trim() === "") return;
    const address = linkAddress(typed);
    if (address === null) {
      shell?.showNotice("Only http, https, mailto and tel links can be added.", true);
      return;
    }
    command("createLink", address);
  };

  const addImage = () => {
    const address = window.prompt(say("Enter the public image URL"));
    if (!address || address.trim() === "") return;
    const alt = window.prompt(say("Enter alternative text for the image")) ?? "";
    insertIntoCanvas(imageHtml(address, alt, size), true);
  };

  const addButton = () => {
    const text = window.prompt(say("Enter the button text"), say("Learn more"));
    if (!text || text.trim() === "") return;
    const address = window.prompt(say("Enter the button link URL"), "https://");
    if (!address || address.trim() === "") return;
    insertIntoCanvas(buttonHtml(text, address, size), true);
  };

  // Pasted HTML is cleaned like every other HTML that enters the canvas.
  const paste = (event: React.ClipboardEvent<HTMLDivElement>) => {
    const pasted = event.clipboardData.getData("text/html");
    if (!html || !pasted) return;
    event.preventDefault();
    insertIntoCanvas(pasted, true);
  };

  const keep = (event: React.MouseEvent) => event.preventDefault();
  const tool = (label: string, mark: ReactNode, run: () => void) => (
    <button type="button" className="editor-tool" title={label} aria-label={label} onMouseDown={keep} onClick={run}>
      <span aria-hidden="true">{mark}</span>
    </button>
  );

  let toolbar;
  if (showingSource) {
    toolbar = (
      <>
        <span className="editor-mode-label">HTML source</span>
        <button
          type="button"
          className="editor-tool editor-tool--wide"
          title="Return to visual editor"
          onClick={() => setSourceOpen(false)}
        >
          Visual
        </button>
      </>
    );
  } else if (html) {
    toolbar = (
      <>
        {tool("Bold", "B", () => command("bold"))}
        {tool("Italic", "I", () => command("italic"))}
        {tool("Underline", "U", () => command("underline"))}
        <select
          className="editor-select"
          aria-label="Text style"
          title="Text style"
          value=""
          onChange={(event) => applyTextStyle(event.target.value as TextStyle)}
        >
          {/* Not hidden: a select is as wide as its widest shown option, and this caption is what it shows. */}
          <option value="" disabled>
            Text style
          </option>
          {styleLabels.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        {tool("Bullet list", <Icon name="bulletList" />, () => command("insertUnorderedList"))}
        {tool("Numbered list", <Icon name="numberedList" />, () => command("insertOrderedList"))}
        {tool("Add link", <Icon name="link" />, addLink)}
        {tool("Insert image", <Icon name="image" />, addImage)}
        {tool("Insert button", <Icon name="button" />, addButton)}
        <select
          className="editor-select"
          aria-label="Inserted element size"
          title="Inserted element size"
          value={size}
          onChange={(event) => setSize(event.target.value as InsertSize)}
        >
          {insertSizes.map((value) => (
            <option key={value} value={value}>
              {`${value} width`}
            </option>
          ))}
        </select>
        {tool("Undo", <Icon name="undo" />, () => command("undo"))}
        {tool("Redo", <Icon name="redo" />, () => command("redo"))}
        <span className="editor-mode-label">Visual editor</span>
        {!props.hideSource && (
          <button
            type="button"
            className="editor-tool editor-tool--wide"
            title="Edit HTML source"
            onClick={() => setSourceOpen(true)}
          >
            Source
          </button>
        )}
      </>
    );
  } else {
    toolbar = (
      <>
        {tool("Undo", <Icon name="undo" />, () => command("undo"))}
        {tool("Redo", <Icon name="redo" />, () => command("redo"))}
        <span className="editor-mode-label">Plain text editor</span>
      </>
    );
  }

  return (
    <div className="message-editor">
      <div className="editor-toolbar">{toolbar}</div>
      {showingSource ? (
        <textarea
          ref={source}
          className="editor-source"
          aria-label={say("HTML source")}
          spellCheck={false}
          value={props.value}
          onChange={(event) => props.onChange(event.target.value)}
        />
      ) : (
        <div
          ref={canvas}
          className={`editor-canvas editor-canvas--${props.mode}`}
          // The canvas is outside the page translator's reach (it holds the user's text), so its name is
          // translated here.
          aria-label={say(html ? "Visual editor" : "Plain text editor")}
          contentEditable={html ? true : "plaintext-only"}
          suppressContentEditableWarning
          spellCheck
          role="textbox"
          aria-multiline="true"
          onInput={report}
          onBlur={remember}
          onKeyUp={remember}
          onMouseUp={remember}
          onPaste={paste}
        />
      )}
    </div>
  );
}
