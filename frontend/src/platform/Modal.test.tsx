import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { describe, expect, it, vi } from "vitest";
import { showInPageAlert, showInPageConfirm, showInPagePathDialog } from "./dialogs";
import { ConfirmBody, Modal } from "./Modal";

const press = (key: string, shiftKey = false) =>
  act(() => {
    (document.activeElement ?? document.body).dispatchEvent(
      new KeyboardEvent("keydown", { key, shiftKey, bubbles: true, cancelable: true }),
    );
  });
const focused = () => document.activeElement as HTMLElement;
const label = (el: Element | null) => el?.getAttribute("aria-label") ?? el?.textContent?.trim();

function Opener(props: { closeDisabled?: boolean; onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open it
      </button>
      {open && (
        <Modal
          title="Test dialog"
          closeDisabled={props.closeDisabled}
          onClose={() => {
            props.onClose?.();
            setOpen(false);
          }}
        >
          <input aria-label="Name" />
          <button type="button">Done</button>
        </Modal>
      )}
    </>
  );
}

function mountOpener(props: { closeDisabled?: boolean; onClose?: () => void } = {}) {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  act(() => root.render(<Opener {...props} />));
  const opener = host.querySelector("button")!;
  opener.focus();
  act(() => opener.click());
  return { host, opener, dialog: () => host.querySelector('[role="dialog"]'), done: () => act(() => root.unmount()) };
}

describe("Modal", () => {
  it("takes the focus, keeps Tab and Shift+Tab inside, closes on Escape and gives the focus back", () => {
    const page = mountOpener();
    expect(page.dialog()!.contains(focused())).toBe(true);
    expect(label(focused())).toBe("Close");
    press("Tab", true);
    expect(label(focused())).toBe("Done");
    press("Tab");
    expect(label(focused())).toBe("Close");
    // Focus that strayed outside the dialog comes back in at the first control.
    page.opener.focus();
    page.dialog()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
    expect(label(focused())).toBe("Close");
    press("Escape");
    expect(page.dialog()).toBeNull();
    expect(focused()).toBe(page.opener);
    page.done();
  });

  it("stays open on Escape while closing is disabled", () => {
    const onClose = vi.fn();
    const page = mountOpener({ closeDisabled: true, onClose });
    // The disabled close button is skipped: the first control that can take the focus has it.
    expect(label(focused())).toBe("Name");
    press("Escape");
    expect(onClose).not.toHaveBeenCalled();
    expect(page.dialog()).not.toBeNull();
    page.done();
  });

  it("opens as the browser's modal dialog and opens again when the browser closed it on its own", () => {
    const page = mountOpener();
    const dialog = page.dialog() as HTMLDialogElement;
    expect(dialog.tagName).toBe("DIALOG");
    expect(dialog.open).toBe(true);
    act(() => dialog.close());
    expect(dialog.open).toBe(true);
    page.done();
  });

  it("keeps Escape in a busy dialog opened over another, so that neither closes", () => {
    const outer = vi.fn();
    const host = document.createElement("div");
    document.body.appendChild(host);
    const root = createRoot(host);
    act(() =>
      root.render(
        <Modal title="Outer" onClose={outer}>
          <Modal title="Inner" closeDisabled onClose={vi.fn()}>
            <button type="button">Wait</button>
          </Modal>
        </Modal>,
      ),
    );
    expect(label(focused())).toBe("Wait");
    press("Escape");
    expect(outer).not.toHaveBeenCalled();
    act(() => root.unmount());
  });
});

it("a destructive confirmation starts on the choice that keeps", () => {
  const host = document.createElement("div");
  document.body.appendChild(host);
  const root = createRoot(host);
  const go = vi.fn();
  act(() =>
    root.render(
      <Modal title="Delete list?" onClose={vi.fn()}>
        <ConfirmBody
          strong="Newsletter"
          small="Gone for good."
          keepLabel="Keep list"
          actionLabel="Delete"
          onKeep={vi.fn()}
          onConfirm={go}
        />
      </Modal>,
    ),
  );
  expect(label(focused())).toBe("Keep list");
  act(() => root.unmount());
  host.remove();
});

describe("the page's own dialogs", () => {
  const opener = () => {
    const button = document.createElement("button");
    button.textContent = "Ask";
    document.body.appendChild(button);
    button.focus();
    return button;
  };

  it.each([
    // A question starts on its safe answer, so that Enter does not delete.
    ["a confirmation answers no", () => showInPageConfirm("Delete it?"), false, "Cancel"],
    ["an alert is dismissed", () => showInPageAlert("Saved."), undefined, "OK"],
    [
      "a path dialog is cancelled",
      () => showInPagePathDialog({ mode: "save", suggestedPath: "/data/exports/a.csv", filterName: "CSV file" }),
      null,
      undefined,
    ],
  ])("on Escape %s and the focus goes back", async (_name, open, answer, first) => {
    const button = opener();
    let opened!: Promise<unknown>;
    act(() => {
      opened = open();
    });
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.contains(focused())).toBe(true);
    if (first) expect(label(focused())).toBe(first);
    else expect(focused().tagName).toBe("INPUT");
    press("Tab");
    expect(dialog.contains(focused())).toBe(true);
    press("Tab", true);
    press("Tab", true);
    expect(dialog.contains(focused())).toBe(true);
    press("Escape");
    await expect(opened).resolves.toBe(answer);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(focused()).toBe(button);
  });
});
