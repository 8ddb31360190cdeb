// Keyboard behaviour of every modal dialog: focus moves into the dialog when it opens, Tab and Shift+Tab go
// round inside it, Escape dismisses it where it may be dismissed, and focus goes back to the control that had it
// before the dialog opened.
import { useEffect, useRef, useState, type KeyboardEvent, type RefObject } from "react";

const focusableSelector = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
  "[contenteditable='true']",
].join(",");

export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (el) => !el.closest("[hidden], [inert]") && el.tabIndex >= 0,
  );
}

// `onEscape` is null while the dialog may not be dismissed (for example while its action runs).
export function useDialogFocus(dialog: RefObject<HTMLElement | null>, onEscape: (() => void) | null) {
  const escapeRef = useRef(onEscape);
  escapeRef.current = onEscape;

  // Read while rendering: by the time effects run, a field with autoFocus has already taken the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useEffect(() => {
    const box = dialog.current;
    // A field the dialog focuses itself (autoFocus) keeps the focus; otherwise the first control takes it.
    if (box && !box.contains(document.activeElement)) (focusableIn(box)[0] ?? box).focus();
    return () => {
      if (opener && opener.isConnected && !opener.closest("[inert]")) opener.focus();
    };
    // Only when the dialog opens and closes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return (event: KeyboardEvent<HTMLElement>) => {
    const box = dialog.current;
    if (!box) return;
    if (event.key === "Escape") {
      if (!escapeRef.current) return;
      event.preventDefault();
      event.stopPropagation();
      escapeRef.current();
      return;
    }
    if (event.key !== "Tab") return;
    // Only the ends need help: between them the browser's own order is kept.
    const controls = focusableIn(box);
    const first = controls[0];
    const last = controls[controls.length - 1];
    const active = document.activeElement;
    const outside = !controls.includes(active as HTMLElement);
    if (!first) {
      event.preventDefault();
      box.focus();
    } else if (event.shiftKey && (active === first || outside)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || outside)) {
      event.preventDefault();
      first.focus();
    }
  };
}
