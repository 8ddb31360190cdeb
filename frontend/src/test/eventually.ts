// Waits until `check` stops throwing, letting the page work in act() between tries so that its updates are
// rendered. Page tests wait for what the user would see rather than for a fixed time: a machine busy with a
// parallel build can be late by seconds, so the limit is generous and the interval short. It runs on the real
// clock, so it is not for tests on fake timers.
import { act } from "react";

export async function eventually<T>(check: () => T, timeout = 20_000): Promise<T> {
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return check();
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}
