// The modal dialog every confirmation and editor uses: a header with title, description and a close button, the
// place of a notice that comes while it is open, the caller's body and, where given, the caller's actions. The dialog
// keeps to the window's height: the body scrolls, while the header, the notice and the actions stay in view. A press
// on the dimmed page around it or Escape closes it too, unless closing is disabled.
import { useRef, type ReactNode } from "react";
import { pressedBackdrop, useModalDialog } from "./modalDialog";
import "./Modal.css";

interface ModalProps {
  title: string;
  description?: string;
  wide?: boolean;
  onClose: () => void;
  closeDisabled?: boolean;
  children: ReactNode;
  // The dialog's buttons, kept in view below the body however long the body is.
  actions?: ReactNode;
  className?: string;
}

export function Modal(props: ModalProps) {
  const dialog = useRef<HTMLDialogElement>(null);
  const events = useModalDialog(dialog, props.closeDisabled ? null : props.onClose);
  return (
    <dialog
      className={`modal${props.wide ? " modal--wide" : ""} ${props.className ?? ""}`.trim()}
      role="dialog"
      aria-modal="true"
      aria-label={props.title}
      tabIndex={-1}
      ref={dialog}
      {...events}
      onMouseDown={(event) => {
        if (!pressedBackdrop(event) || props.closeDisabled) return;
        // The press would move the focus to the dialog that is closing, away from the control it goes back to.
        event.preventDefault();
        props.onClose();
      }}
    >
      <div className="modal-header">
        <div>
          <h2>{props.title}</h2>
          {props.description && <p className="modal-description">{props.description}</p>}
        </div>
        <button
          type="button"
          className="icon-button"
          aria-label="Close"
          disabled={props.closeDisabled}
          onClick={props.onClose}
        >
          {/* Drawn here rather than by the Icon component, which sits in a layer above this one. */}
          <svg className="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false">
            <path d="M6 6l12 12M18 6L6 18" fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
          </svg>
        </button>
      </div>
      {/* Filled by the notice bar while a notice shows. */}
      <div className="modal-notice-slot" />
      <div className="modal-body">{props.children}</div>
      {props.actions && <div className="modal-actions modal-footer">{props.actions}</div>}
    </dialog>
  );
}

// The body of a destructive confirmation: what is affected, the consequence, keep or go ahead.
export function ConfirmBody(props: {
  strong: ReactNode;
  small: string;
  keepLabel: string;
  actionLabel: string;
  busy?: boolean;
  onKeep: () => void;
  onConfirm: () => void;
}) {
  return (
    <div className="confirm-body">
      <div className="warning-box" role="alert">
        <span className="warning-mark" aria-hidden="true">
          !
        </span>
        <div>
          <strong>{props.strong}</strong>
          <small>{props.small}</small>
        </div>
      </div>
      <div className="modal-actions">
        {/* Focus starts on keeping, so that Enter never goes ahead by accident. */}
        <button
          type="button"
          className="button secondary"
          data-autofocus=""
          disabled={props.busy}
          onClick={props.onKeep}
        >
          {props.keepLabel}
        </button>
        <button type="button" className="button danger" disabled={props.busy} onClick={props.onConfirm}>
          {props.actionLabel}
        </button>
      </div>
    </div>
  );
}
