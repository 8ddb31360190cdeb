// The page's own dialogs, used where the program has no native window to own one. Each call opens one modal
// dialog above everything and resolves when the user answers it.
import { useRef, useState, type ReactElement } from "react";
import { createRoot } from "react-dom/client";
import { useModalDialog } from "./modalDialog";
import "./Modal.css";

interface PathDialogOptions {
  mode: "save" | "open";
  suggestedName: string;
  filterName: string;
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

function PathDialog(props: PathDialogOptions & { answer: (path: string | null) => void }) {
  const [path, setPath] = useState(props.suggestedName);
  const title = props.mode === "save" ? "Save file" : "Open file";
  const dialog = useRef<HTMLDialogElement>(null);
  const events = useModalDialog(dialog, () => props.answer(null));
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
          props.answer(path.trim() === "" ? null : path.trim());
        }}
      >
        <h2>{title}</h2>
        <label className="field">
          <span>{props.filterName}</span>
          <input
            value={path}
            onChange={(event) => setPath(event.target.value)}
            placeholder="Full path of the file"
            data-autofocus=""
          />
        </label>
        <div className="modal-actions">
          <button type="button" className="button secondary" onClick={() => props.answer(null)}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={path.trim() === ""}>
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
