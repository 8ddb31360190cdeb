// The block every dialog and form writes around a command: busy while it runs (a second start meanwhile is
// ignored), the success notice it returns, and a failure shown as the program's sentence.
import { useCallback, useRef, useState } from "react";
import { useShell } from "../platform/ShellContext";

export interface RunOptions {
  // Sees a failure before it is shown (to keep it in the dialog as well, or to undo what the work began).
  onError?: (error: unknown) => void;
  // False where `onError` shows the failure itself (in the dialog, or in its own words): no error notice then.
  errorNotice?: boolean;
}

export interface Action {
  busy: boolean;
  // Runs the work; a text it returns is shown as the success notice. Resolves true when it succeeded.
  run: (work: () => Promise<string | void>, options?: RunOptions) => Promise<boolean>;
}

export function useAction(): Action {
  const { showNotice, showError } = useShell();
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const run = useCallback(
    async (work: () => Promise<string | void>, options: RunOptions = {}) => {
      if (running.current) return false;
      running.current = true;
      setBusy(true);
      try {
        const notice = await work();
        if (notice) showNotice(notice);
        return true;
      } catch (error) {
        options.onError?.(error);
        if (options.errorNotice !== false) showError(error);
        return false;
      } finally {
        running.current = false;
        setBusy(false);
      }
    },
    [showNotice, showError],
  );
  return { busy, run };
}
