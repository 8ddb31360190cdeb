// The page's only road to the program: named commands over POST /ipc/<name>, events over one shared
// EventSource on /events, and the shell's dialogs (native where the program has a window, in-page otherwise).
import { showInPageAlert, showInPageConfirm, showInPagePathDialog } from "./dialogs";

export class CommandError extends Error {}

// The program answers with JSON; anything else (an empty or HTML body) is no answer of the program's.
const noJson = Symbol("no JSON");

async function readReply(response: Response): Promise<unknown> {
  const text = await response.text();
  try {
    return JSON.parse(text);
  } catch {
    return noJson;
  }
}

export async function invokeCommand<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  let response: Response;
  try {
    response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      credentials: "same-origin",
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw new CommandError(`Unable to reach Quillstone: ${String(error)}`);
  }
  const reply = await readReply(response);
  if (response.ok && reply !== noJson) return reply as T;
  if (typeof reply === "string" && reply !== "") throw new CommandError(reply);
  throw new CommandError(`Unable to reach Quillstone: HTTP ${response.status}`);
}

type Handler = (payload: unknown) => void;
let source: EventSource | null = null;
const handlers = new Map<string, Set<Handler>>();

function eventSource(): EventSource {
  if (!source) source = new EventSource("/events", { withCredentials: true });
  return source;
}

// Subscribes to an application event; resolves with the function that ends the subscription.
export async function listenEvent(name: string, handler: Handler): Promise<() => void> {
  let set = handlers.get(name);
  if (!set) {
    const created = new Set<Handler>();
    handlers.set(name, created);
    set = created;
    eventSource().addEventListener(name, (event) => {
      let payload: unknown = null;
      try {
        payload = JSON.parse((event as MessageEvent<string>).data);
      } catch {
        payload = (event as MessageEvent<string>).data;
      }
      for (const h of [...created]) h(payload);
    });
  }
  set.add(handler);
  return () => {
    set?.delete(handler);
  };
}

// The shell's dialog commands answer with this sentence when there is no native window to own a dialog.
export const noNativeDialog = "No native dialog is available.";

function isNoNativeDialog(error: unknown): boolean {
  const text = error instanceof Error ? error.message : String(error);
  return text === noNativeDialog || text.startsWith("Command shell_");
}

const saveFilters: Record<string, string> = {
  xlsx: "Excel workbook",
  html: "HTML email",
  txt: "Plain-text email",
};

export function saveFilterName(extension: string): string {
  return saveFilters[extension] ?? "CSV file";
}

// Asks where to save a file; resolves with the chosen path, or null when the user cancels.
export async function chooseSaveDestination(suggestedName: string, extension: string): Promise<string | null> {
  const filterName = saveFilterName(extension);
  try {
    return await invokeCommand<string | null>("shell_save_dialog", {
      suggestedName,
      filterName,
      extensions: [extension],
    });
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    return showInPagePathDialog({ mode: "save", suggestedName, filterName });
  }
}

// Asks for a file or folder to open; resolves with the chosen path, or null when the user cancels.
export async function chooseOpenPath(options: {
  title: string;
  directory?: boolean;
  filterName?: string;
  extensions?: string[];
}): Promise<string | null> {
  try {
    return await invokeCommand<string | null>("shell_open_dialog", { ...options });
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    return showInPagePathDialog({ mode: "open", suggestedName: "", filterName: options.filterName ?? options.title });
  }
}

// Replacements for the page's alert and confirm: a native box where there is one, else the page's own dialog.
export async function alertMessage(message: string): Promise<void> {
  try {
    await invokeCommand("shell_message", { message });
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    await showInPageAlert(message);
  }
}

export async function confirmMessage(message: string): Promise<boolean> {
  try {
    return (await invokeCommand<boolean>("shell_confirm", { message })) === true;
  } catch (error) {
    if (!isNoNativeDialog(error)) throw error;
    return showInPageConfirm(message);
  }
}

export async function setApplicationTheme(theme: "light" | "dark"): Promise<void> {
  try {
    await invokeCommand("shell_set_theme", { theme });
  } catch {
    // Without a native window the page's own colours are all there is.
  }
}
