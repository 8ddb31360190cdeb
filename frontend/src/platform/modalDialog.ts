// Keyboard and focus behaviour of every modal dialog. The dialog is the browser's own <dialog> shown with
// showModal(): the browser draws it above the page and makes everything beneath it inert. Focus moves into it
// when it opens (to the control marked data-autofocus, else the first control), Tab and Shift+Tab go round inside
// it (the browser would let them leave for its own window parts), Escape dismisses it where it may be dismissed,
// and focus goes back to the control that had it before the dialog opened.
import {
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type KeyboardEvent,
  type MouseEvent,
  type RefObject,
  type SyntheticEvent,
} from "react";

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

// The open dialogs, the topmost last. Everything outside the topmost is inert, so what must show above it (a notice
// its action answers with) is drawn inside it.
let openDialogs: HTMLDialogElement[] = [];
const watchers = new Set<() => void>();

function setOpen(dialog: HTMLDialogElement, open: boolean) {
  openDialogs = openDialogs.filter((other) => other !== dialog);
  if (open) openDialogs.push(dialog);
  watchers.forEach((watcher) => watcher());
}

function watchDialogs(watcher: () => void) {
  watchers.add(watcher);
  return () => void watchers.delete(watcher);
}

// The open dialogs, the topmost last; a new array whenever one opens or closes.
export function useOpenDialogs(): readonly HTMLDialogElement[] {
  return useSyncExternalStore(watchDialogs, () => openDialogs);
}

// A press on the dimmed page around the dialog: the browser hands it to the dialog itself, outside its box.
export function pressedBackdrop(event: MouseEvent<HTMLElement>): boolean {
  if (event.target !== event.currentTarget) return false;
  const box = event.currentTarget.getBoundingClientRect();
  return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
}

export interface ModalDialogEvents {
  onKeyDown: (event: KeyboardEvent<HTMLElement>) => void;
  // The browser's own request to close (Escape while the focus is on no control of the dialog).
  onCancel: (event: SyntheticEvent<HTMLDialogElement>) => void;
}

// `onEscape` is null while the dialog may not be dismissed (for example while its action runs).
export function useModalDialog(
  dialog: RefObject<HTMLDialogElement | null>,
  onEscape: (() => void) | null,
): ModalDialogEvents {
  const escapeRef = useRef(onEscape);
  escapeRef.current = onEscape;

  // Read while rendering, before anything in the dialog can take the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  // Before the first paint, so that the dialog never shows as a part of the page.
  useLayoutEffect(() => {
    const box = dialog.current;
    if (!box) return;
    if (!box.open) box.showModal();
    setOpen(box, true);
    // A dialog inside this one that opened in the same moment (its effect runs first) goes back above it.
    const inner = box.querySelector<HTMLDialogElement>("dialog[open]");
    if (inner) {
      inner.close();
      inner.showModal();
      setOpen(inner, true);
    }
    const top = inner ?? box;
    (top.querySelector<HTMLElement>("[data-autofocus]") ?? focusableIn(top)[0] ?? top).focus();
    // Only the program closes its dialogs: one the browser closed on its own (it may, after a second Escape that
    // was refused) opens again.
    const reopen = () => {
      if (box.isConnected && !box.open) box.showModal();
    };
    box.addEventListener("close", reopen);
    return () => {
      box.removeEventListener("close", reopen);
      if (box.open) box.close();
      setOpen(box, false);
      if (opener && opener.isConnected && !opener.closest("[inert]")) opener.focus();
    };
    // Only when the dialog opens and closes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const box = dialog.current;
    if (!box) return;
    if (event.key === "Escape") {
      // The topmost dialog owns Escape, also while it may not close: a dialog beneath never sees it.
      event.preventDefault();
      event.stopPropagation();
      escapeRef.current?.();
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

  const onCancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    escapeRef.current?.();
  };

  return { onKeyDown, onCancel };
}
