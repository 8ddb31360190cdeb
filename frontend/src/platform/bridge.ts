// The page's only road to the program: named commands over POST /ipc/<name> and events over one shared stream
// of /events. Every call carries the launch secret as a bearer header; the program sets no cookie.
// A failed call. `status` is the reply's HTTP status (400 a command's own refusal, 404 a name the program does not
// know), or 0 when no reply came; callers tell failures apart by it, never by the wording of the sentence.
export class CommandError extends Error {
  constructor(
    message: string,
    readonly status = 0,
  ) {
    super(message);
  }
}

export const isUnknownCommand = (error: unknown): boolean => error instanceof CommandError && error.status === 404;

const tokenKey = "quillstone.launchToken";
const tokenInFragment = /^#token=([0-9a-f]{64})$/;
let launchToken: string | null = null;

// Takes the secret from the address the program printed (".../#token=<secret>"): a fragment never reaches any
// server. It leaves the address bar at once, so it is neither bookmarked nor shown, and stays in this tab's
// session storage, so a reload keeps working.
export function takeLaunchToken(): string | null {
  const match = tokenInFragment.exec(window.location.hash);
  if (match) {
    launchToken = match[1];
    try {
      sessionStorage.setItem(tokenKey, launchToken);
    } catch {
      // Without session storage a reload needs the printed address again.
    }
    window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search);
    return launchToken;
  }
  try {
    launchToken = sessionStorage.getItem(tokenKey);
  } catch {
    launchToken = null;
  }
  return launchToken;
}

// A new address pasted into a tab that already shows the page changes only the fragment, which loads nothing:
// the page takes the new secret (a new start of the program) and loads afresh with it.
export function watchLaunchToken(): void {
  window.addEventListener("hashchange", () => {
    const before = launchToken;
    if (!tokenInFragment.test(window.location.hash)) return;
    if (takeLaunchToken() !== before) window.location.reload();
  });
}

function authorization(): Record<string, string> {
  const token = launchToken ?? takeLaunchToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
}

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
      headers: { "Content-Type": "application/json", ...authorization() },
      credentials: "omit",
      body: JSON.stringify(args),
    });
  } catch (error) {
    throw new CommandError(`Unable to reach Quillstone: ${String(error)}`);
  }
  const reply = await readReply(response);
  if (response.ok && reply !== noJson) return reply as T;
  if (typeof reply === "string" && reply !== "") throw new CommandError(reply, response.status);
  throw new CommandError(`Unable to reach Quillstone: HTTP ${response.status}`, response.status);
}

type Handler = (payload: unknown) => void;
const handlers = new Map<string, Set<Handler>>();
let streaming = false;
// As EventSource does, a stream that ends or fails is opened again after a pause.
export const reconnectDelayMs = 2000;

function deliver(block: string) {
  let name = "message";
  const data: string[] = [];
  for (const line of block.split("\n")) {
    if (line.startsWith(":")) continue;
    const colon = line.indexOf(":");
    const field = colon < 0 ? line : line.slice(0, colon);
    const value = colon < 0 ? "" : line.slice(colon + 1).replace(/^ /, "");
    if (field === "event") name = value;
    else if (field === "data") data.push(value);
  }
  if (data.length === 0) return;
  const text = data.join("\n");
  let payload: unknown;
  try {
    payload = JSON.parse(text);
  } catch {
    payload = text;
  }
  for (const h of [...(handlers.get(name) ?? [])]) h(payload);
}

// Reads one response of /events to its end, handing each complete event block on as it arrives.
async function readStream(response: Response): Promise<void> {
  if (!response.body) return;
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let pending = "";
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    pending += decoder.decode(value, { stream: true }).replace(/\r\n?/g, "\n");
    let end: number;
    while ((end = pending.indexOf("\n\n")) >= 0) {
      deliver(pending.slice(0, end));
      pending = pending.slice(end + 2);
    }
  }
}

async function streamEvents(): Promise<void> {
  for (;;) {
    try {
      const response = await fetch("/events", { headers: authorization(), credentials: "omit", cache: "no-store" });
      // A refused secret stays refused for this launch; asking again would only repeat the refusal.
      if (response.status === 401 || response.status === 403) {
        streaming = false;
        return;
      }
      if (response.ok) await readStream(response);
    } catch {
      // The program is gone or restarting; try again after the pause.
    }
    await new Promise((resolve) => setTimeout(resolve, reconnectDelayMs));
  }
}

// Subscribes to an application event; resolves with the function that ends the subscription.
export async function listenEvent(name: string, handler: Handler): Promise<() => void> {
  let set = handlers.get(name);
  if (!set) {
    set = new Set<Handler>();
    handlers.set(name, set);
  }
  set.add(handler);
  if (!streaming) {
    streaming = true;
    void streamEvents();
  }
  const own = set;
  return () => {
    own.delete(handler);
  };
}
