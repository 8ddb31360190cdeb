// What the front-end shell offers every page.
import { createContext, useContext } from "react";
import type { SharedData } from "./types";

export interface ShellServices {
  data: SharedData;
  language: string;
  contacts: Record<string, unknown>[];
  contactCount: number;
  selectedListId: number | null;
  setSelectedListId: (id: number | null) => void;
  reloadSharedData: () => Promise<void>;
  reloadContacts: () => Promise<void>;
  showNotice: (text: string, isError?: boolean) => void;
  showError: (error: unknown) => void;
  changeLanguage: (code: string) => void;
}

export const ShellContext = createContext<ShellServices | null>(null);

export function useShell(): ShellServices {
  const shell = useContext(ShellContext);
  if (!shell) throw new Error("useShell outside the front-end shell");
  return shell;
}
