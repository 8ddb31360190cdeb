// Timers of the front end: page polls that run while their page is shown, and the automatic contact-sync pass.
import { useEffect, useRef } from "react";
import { contactSyncRun } from "./commands";

export const pollPeriodMs = 2000;

// Runs `tick` at once and then every period while `active`. A tick is skipped while the previous one is still
// pending, and an answer that arrives after the poll stopped is dropped (the tick receives a `current` check).
export function usePoll(active: boolean, tick: (isCurrent: () => boolean) => Promise<void>, deps: unknown[] = []) {
  const tickRef = useRef(tick);
  tickRef.current = tick;
  useEffect(() => {
    if (!active) return;
    let stopped = false;
    let pending = false;
    const run = () => {
      if (pending) return;
      pending = true;
      tickRef
        .current(() => !stopped)
        .catch(() => undefined)
        .finally(() => {
          pending = false;
        });
    };
    run();
    const timer = window.setInterval(run, pollPeriodMs);
    return () => {
      stopped = true;
      window.clearInterval(timer);
    };
    // The caller's own dependency list restarts the poll; the work is read through a ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, ...deps]);
}

// The automatic contact-sync pass: only while the page is visible and never overlapping itself. Restarted (with
// an immediate pass) whenever one of `restartKeys` changes; a visible-again page reloads the contacts at once.
// A failing pass is reported once per sentence (a peer's broken snapshot would otherwise stop all publishing
// without a word); a pass that succeeds again forgets the sentence.
export function useAutomaticContactSync(
  running: boolean,
  reloadContacts: () => Promise<void>,
  restartKeys: unknown[],
  report: (error: unknown) => void = () => undefined,
) {
  const inFlight = useRef(false);
  const reported = useRef("");
  const reloadRef = useRef(reloadContacts);
  reloadRef.current = reloadContacts;
  const reportRef = useRef(report);
  reportRef.current = report;

  useEffect(() => {
    if (!running) return;
    const pass = async () => {
      if (document.visibilityState !== "visible" || inFlight.current) return;
      inFlight.current = true;
      try {
        let result;
        try {
          result = await contactSyncRun(true);
        } catch (error) {
          const sentence = error instanceof Error ? error.message : String(error);
          if (sentence !== reported.current) reportRef.current(error);
          reported.current = sentence;
          return;
        }
        reported.current = "";
        const changed = (result?.applied ?? 0) + (result?.archived ?? 0) + (result?.deleted ?? 0);
        if (changed > 0) await reloadRef.current();
      } catch {
        // A failed reload has been reported by the reload itself.
      } finally {
        inFlight.current = false;
      }
    };
    void pass();
    const timer = window.setInterval(() => void pass(), pollPeriodMs);
    const onVisibility = () => {
      if (document.visibilityState !== "visible") return;
      void reloadRef.current();
      void pass();
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", onVisibility);
    };
    // The caller's keys restart the timer; the reload is read through a ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [running, ...restartKeys]);
}
