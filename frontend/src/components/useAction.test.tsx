import { act } from "react";
import { createRoot } from "react-dom/client";
import { expect, it, vi } from "vitest";
import { ShellContext, type ShellServices } from "../platform/ShellContext";
import { useAction, type Action } from "./useAction";

function mount() {
  const shell = { showNotice: vi.fn(), showError: vi.fn() };
  const seen: Action[] = [];
  function Probe() {
    seen.push(useAction());
    return null;
  }
  const root = createRoot(document.createElement("div"));
  act(() =>
    root.render(
      <ShellContext.Provider value={shell as unknown as ShellServices}>
        <Probe />
      </ShellContext.Provider>,
    ),
  );
  return { shell, latest: () => seen[seen.length - 1], unmount: () => act(() => root.unmount()) };
}

it("is busy while the work runs, ignores a second start meanwhile, and shows the notice it returns", async () => {
  const { shell, latest, unmount } = mount();
  let finish!: () => void;
  const work = vi.fn(() => new Promise<string>((resolve) => (finish = () => resolve("Saved."))));
  let first!: Promise<boolean>;
  act(() => {
    first = latest().run(work);
  });
  expect(latest().busy).toBe(true);
  let second!: boolean;
  await act(async () => {
    second = await latest().run(work);
  });
  expect(second).toBe(false);
  expect(work).toHaveBeenCalledTimes(1);
  await act(async () => {
    finish();
    expect(await first).toBe(true);
  });
  expect(latest().busy).toBe(false);
  expect(shell.showNotice).toHaveBeenCalledWith("Saved.");
  expect(shell.showError).not.toHaveBeenCalled();
  unmount();
});

it("hands a failure to the dialog first and then shows it, and can run again", async () => {
  const { shell, latest, unmount } = mount();
  const failure = new Error("Unable to save the contact: gone");
  const onError = vi.fn();
  let result!: boolean;
  await act(async () => {
    result = await latest().run(() => Promise.reject(failure), { onError });
  });
  expect(result).toBe(false);
  expect(onError).toHaveBeenCalledWith(failure);
  expect(shell.showError).toHaveBeenCalledWith(failure);
  expect(shell.showNotice).not.toHaveBeenCalled();
  expect(latest().busy).toBe(false);
  await act(async () => {
    result = await latest().run(async () => undefined);
  });
  expect(result).toBe(true);
  expect(shell.showNotice).not.toHaveBeenCalled();
  unmount();
});

it("leaves a failure to the dialog alone when it shows the failure itself", async () => {
  const { shell, latest, unmount } = mount();
  const kept: unknown[] = [];
  let result!: boolean;
  await act(async () => {
    result = await latest().run(() => Promise.reject(new Error("Refused.")), {
      onError: (error) => kept.push(error),
      errorNotice: false,
    });
  });
  expect(result).toBe(false);
  expect(String(kept[0])).toContain("Refused.");
  expect(shell.showError).not.toHaveBeenCalled();
  expect(latest().busy).toBe(false);
  unmount();
});
