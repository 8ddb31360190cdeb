import { useCallback } from "react";
import { useShell } from "../platform/ShellContext";

// After a change of contacts the shared data (list counts) and the contacts are read again, together.
export function useReloadBoth() {
  const shell = useShell();
  const { reloadSharedData, reloadContacts } = shell;
  return useCallback(() => Promise.all([reloadSharedData(), reloadContacts()]), [reloadSharedData, reloadContacts]);
}
