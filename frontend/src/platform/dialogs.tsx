// The page's own dialogs, used where the program has no native window to own one. Each call opens one modal
// dialog above everything and resolves when the user answers it.
import { useId, useLayoutEffect, useRef, useState, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { useModalDialog } from "./modalDialog";
import "./Modal.css";
import { Field } from "./Field";

interface PathDialogOptions {
  mode: "save" | "open";
  // The field's first text: a full path, or nothing.
  suggestedPath: string;
  filterName: string;
  // Why there is no suggestion (the export folder cannot be made), said above the field.
  reason?: string;
}

function openModal<T>(render: (answer: (value: T) => void) => ReactElement): Promise<T> {
  return new Promise((resolve) => {
    const host = document.createElement("div");
    host.className = "dialog-host";
    (document.getElementById("root") ?? document.body).appendChild(host);
    const root = createRoot(host);
    const answer = (value: T) => {
      root.unmount();
      host.remove();
      resolve(value);
    };
    root.render(render(answer));
  });
}

// Escape answers as Cancel does, or as OK where OK is the only answer.
function MessageDialog(props: { message: string; confirm: boolean; answer: (ok: boolean) => void }) {
  const dialog = useRef<HTMLDialogElement>(null);
  const events = useModalDialog(dialog, () => props.answer(!props.confirm));
  return (
    <dialog
      className="modal-card"
      role="dialog"
      aria-modal="true"
      aria-label="Message"
      tabIndex={-1}
      ref={dialog}
      {...events}
    >
      <p className="modal-message">{props.message}</p>
      <div className="modal-actions">
        {/* A question starts on the answer that changes nothing, so that Enter never deletes by accident. */}
        {props.confirm && (
          <button type="button" className="button secondary" data-autofocus="" onClick={() => props.answer(false)}>
            Cancel
          </button>
        )}
        <button
          type="button"
          className="button primary"
          data-autofocus={props.confirm ? undefined : ""}
          onClick={() => props.answer(true)}
        >
          OK
        </button>
      </div>
    </dialog>
  );
}

// The program resolves no path against a folder of the page's choosing, so only a full one names a place.
export const fullPathNeeded = 'Enter a full path that starts with "/", with the folder as well as the name.';
// Follows the reason why the export folder offers no place.
export const pathElsewhereNeeded = 'Enter a full path in another folder, starting with "/".';

// The file's name without its extension, where typing a new name replaces it and keeps the folder.
function nameRange(path: string): [number, number] {
  const start = path.lastIndexOf("/") + 1;
  const dot = path.lastIndexOf(".");
  return [start, dot > start ? dot : path.length];
}

function PathDialog(props: PathDialogOptions & { answer: (path: string | null) => void }) {
  const [path, setPath] = useState(props.suggestedPath);
  const [refused, setRefused] = useState(false);
  const title = props.mode === "save" ? "Save file" : "Open file";
  const dialog = useRef<HTMLDialogElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const events = useModalDialog(dialog, () => props.answer(null));
  // After the dialog has put the focus in the field; the selection also scrolls the name into sight.
  useLayoutEffect(() => {
    if (props.suggestedPath !== "") input.current?.setSelectionRange(...nameRange(props.suggestedPath));
    // Only when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const errorId = useId();
  const reasonId = useId();
  const described = [props.reason ? reasonId : "", refused ? errorId : ""].filter((id) => id !== "").join(" ");
  return (
    <dialog
      className="modal-card"
      role="dialog"
      aria-modal="true"
      aria-label={title}
      tabIndex={-1}
      ref={dialog}
      {...events}
    >
      <form
        onSubmit={(event) => {
          event.preventDefault();
          const chosen = path.trim();
          if (chosen.startsWith("/")) {
            props.answer(chosen);
            return;
          }
          setRefused(true);
          input.current?.focus();
        }}
      >
        <h2>{title}</h2>
        {props.reason && (
          <div id={reasonId} className="warning-box warning-box--caution">
            <span className="warning-mark" aria-hidden="true">
              !
            </span>
            <span>
              <span>{props.reason}</span> <span>{pathElsewhereNeeded}</span>
            </span>
          </div>
        )}
        <Field label={props.filterName}>
          {(control) => (
            <input
              {...control}
              ref={input}
              value={path}
              onChange={(event) => {
                setPath(event.target.value);
                setRefused(false);
              }}
              placeholder="Full path of the file"
              spellCheck={false}
              autoComplete="off"
              aria-invalid={refused ? true : undefined}
              aria-describedby={described || undefined}
              data-autofocus=""
            />
          )}
        </Field>
        {refused && (
          <div id={errorId} className="warning-box warning-box--error" role="alert">
            <span className="warning-mark" aria-hidden="true">
              !
            </span>
            <strong>{fullPathNeeded}</strong>
          </div>
        )}
        <div className="modal-actions">
          <button type="button" className="button secondary" onClick={() => props.answer(null)}>
            Cancel
          </button>
          <button type="submit" className="button primary">
            {props.mode === "save" ? "Save" : "Open"}
          </button>
        </div>
      </form>
    </dialog>
  );
}

export function showInPageAlert(message: string): Promise<void> {
  return openModal<boolean>((answer) => <MessageDialog message={message} confirm={false} answer={answer} />).then(
    () => undefined,
  );
}

export function showInPageConfirm(message: string): Promise<boolean> {
  return openModal<boolean>((answer) => <MessageDialog message={message} confirm={true} answer={answer} />);
}

export function showInPagePathDialog(options: PathDialogOptions): Promise<string | null> {
  return openModal<string | null>((answer) => <PathDialog {...options} answer={answer} />);
}
