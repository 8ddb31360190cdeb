// Shared set-up of every Vitest file: React's act() environment on jsdom, and a clean page, clock and globals
// after each test (a file's own clean-up, such as unmounting its root, runs first).
import { afterEach, vi } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.body.innerHTML = "";
  window.localStorage.clear();
});
