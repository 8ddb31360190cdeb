import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";
import { Modal } from "../platform/Modal";
import type { Notice } from "../platform/types";
import { NoticeBar } from "./NoticeBar";

let root: Root;

beforeEach(() => {
  const host = document.createElement("div");
  document.body.appendChild(host);
  root = createRoot(host);
});

afterEach(() => act(() => root.unmount()));

function draw(notice: Notice | null, dialogOpen: boolean) {
  act(() =>
    root.render(
      <>
        {dialogOpen && (
          <Modal title="Edit" onClose={() => undefined}>
            <input aria-label="Name" />
          </Modal>
        )}
        <NoticeBar notice={notice} />
      </>,
    ),
  );
}

// Where the notice is drawn: in the dialog's place for it, elsewhere in the dialog, or with the page.
function place() {
  const notice = document.querySelector(".notice");
  if (!notice) return "none";
  if (notice.parentElement?.matches("dialog > .modal-notice-slot")) return "dialog";
  return notice.closest("dialog") ? "over the dialog" : "page";
}

it("draws a notice that comes while a dialog is open in the dialog's place for it, and one from before with the page", () => {
  draw(null, true);
  draw({ text: "Saved.", isError: false }, true);
  expect(place()).toBe("dialog");

  draw(null, false);
  draw({ text: "Light mode enabled.", isError: false }, false);
  draw({ text: "Light mode enabled.", isError: false }, true);
  expect(place()).toBe("page");
});

it("gives the notice back to the page when its dialog closes", () => {
  const notice = { text: "Imported 2.", isError: false };
  draw(null, true);
  draw(notice, true);
  draw(notice, false);
  expect(place()).toBe("page");
});
