// The contacts page's suppression actions: a row's toggle and the selection bar's "Suppress". Both act on every
// list at once, so a contact suppressed for one list only still counts as suppressed.
import { useMemo } from "react";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";

import { suppressedAddresses, suppressionsOf } from "../../platform/suppressed";

export const manualReason = "Manually suppressed";

export function useSuppressionActions() {
  const shell = useShell();
  const suppressions = shell.data.suppressions;
  const suppressed = useMemo(() => suppressedAddresses(suppressions), [suppressions]);

  async function suppress(emails: string[]) {
    try {
      await commands.bulkAddSuppressions(emails, null, manualReason);
      await shell.reloadSharedData();
      shell.showNotice("Selected contacts added to suppression.");
    } catch (error) {
      shell.showError(error);
    }
  }

  // Every suppression of the address goes, all at once; the page reloads even after a partial failure, so that
  // the toggle shows what was done.
  async function release(email: string) {
    const outcomes = await Promise.allSettled(
      suppressionsOf(email, suppressions).map((s) => commands.deleteSuppression(s.id)),
    );
    await shell.reloadSharedData();
    const failed = outcomes.find((outcome) => outcome.status === "rejected");
    if (failed) shell.showError(failed.reason);
    else shell.showNotice("Contact removed from suppression.");
  }

  const isSuppressed = (email: string) => suppressed.has(email.toLowerCase());
  return { isSuppressed, suppress, release };
}
