import { afterEach, describe, expect, it, vi } from "vitest";
import {
  CommandError,
  invokeCommand,
  isUnknownCommand,
  listenEvent,
  takeLaunchToken,
  watchLaunchToken,
} from "./bridge";
import { chooseSaveDestination, saveFilterName } from "./commands";
import { fullPathNeeded } from "./dialogs";
import { eventually } from "../test/eventually";

function reply(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status }));
}

afterEach(() => vi.unstubAllGlobals());

describe("invokeCommand", () => {
  it("posts the arguments as JSON and resolves with the answer", async () => {
    const fetch = reply(200, '{"appVersion":"2.3.5"}');
    vi.stubGlobal("fetch", fetch);
    await expect(invokeCommand("runtime_status", { a: 1 })).resolves.toEqual({ appVersion: "2.3.5" });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/ipc/runtime_status");
    expect(init.method).toBe("POST");
    expect(init.body).toBe('{"a":1}');
  });

  it.each([
    ["a command's sentence", 400, '"List name is required."', "List name is required."],
    ["an unknown command", 404, '"Command nope not found"', "Command nope not found"],
    ["a server fault without a sentence", 502, "<html>bad gateway</html>", "Unable to reach Quillstone: HTTP 502"],
    ["a refused request", 401, "", "Unable to reach Quillstone: HTTP 401"],
  ])("rejects with %s, keeping the reply's status", async (_name, status, body, expected) => {
    vi.stubGlobal("fetch", reply(status, body));
    const error = await invokeCommand("x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CommandError);
    expect((error as CommandError).message).toBe(expected);
    expect((error as CommandError).status).toBe(status);
    expect(isUnknownCommand(error)).toBe(status === 404);
  });

  it("resolves with a text answer of a successful reply, whatever its words", async () => {
    vi.stubGlobal("fetch", reply(200, '"Command nope not found"'));
    await expect(invokeCommand("x")).resolves.toBe("Command nope not found");
  });

  it("rejects with a sentence when the program cannot be reached", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))),
    );
    await expect(invokeCommand("x")).rejects.toThrow("Unable to reach Quillstone: TypeError: Failed to fetch");
  });
});

describe("chooseSaveDestination", () => {
  it("uses the native dialog with the filter for the extension", async () => {
    const fetch = reply(200, '"/home/u/report.xlsx"');
    vi.stubGlobal("fetch", fetch);
    await expect(chooseSaveDestination("report.xlsx", "xlsx")).resolves.toBe("/home/u/report.xlsx");
    const body = JSON.parse((fetch.mock.calls[0] as unknown as [string, RequestInit])[1].body as string);
    expect(body).toEqual({ suggestedName: "report.xlsx", filterName: "Excel workbook", extensions: ["xlsx"] });
    expect([saveFilterName("html"), saveFilterName("txt"), saveFilterName("csv")]).toEqual([
      "HTML email",
      "Plain-text email",
      "CSV file",
    ]);
  });

  describe("without a native dialog", () => {
    const folder = "/home/u/.local/share/My data 数据/exports";
    const input = () => document.querySelector<HTMLInputElement>(".modal-card input")!;
    const press = (selector: string) => (document.querySelector(selector) as HTMLButtonElement).click();
    const type = (text: string) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input(), text);
      input().dispatchEvent(new Event("input", { bubbles: true }));
    };

    async function openPageDialog() {
      document.body.innerHTML = '<div id="root"></div>';
      vi.stubGlobal(
        "fetch",
        vi.fn(async (url: string, init: RequestInit) =>
          url.endsWith("/shell_save_dialog")
            ? new Response('"No native dialog is available."', { status: 400 })
            : new Response(JSON.stringify(`${folder}/${JSON.parse(init.body as string).fileName}`), { status: 200 }),
        ),
      );
      const chosen = chooseSaveDestination("December offer-report.xlsx", "xlsx");
      await eventually(() => expect(document.querySelector(".modal-card input")).not.toBeNull());
      // In an object: an async function would wait for a promise it returns.
      return { chosen };
    }

    it("starts with the file in the export folder, and Save as it stands saves there", async () => {
      const { chosen } = await openPageDialog();
      expect(input().value).toBe(`${folder}/December offer-report.xlsx`);
      // Typing replaces the name and keeps the folder.
      expect(input().value.slice(input().selectionStart!, input().selectionEnd!)).toBe("December offer-report");
      press(".modal-actions .primary");
      await expect(chosen).resolves.toBe(`${folder}/December offer-report.xlsx`);
    });

    it.each([
      ["a name alone", "report.xlsx"],
      ["a home folder shorthand", "~/report.xlsx"],
      ["nothing", "  "],
    ])("refuses %s with a sentence until a full path is typed", async (_name, typed) => {
      const { chosen } = await openPageDialog();
      type(typed);
      document.querySelector<HTMLButtonElement>(".modal-actions .primary")!.focus();
      press(".modal-actions .primary");
      await eventually(() => expect(document.querySelector('[role="alert"]')?.textContent).toContain(fullPathNeeded));
      expect(input().getAttribute("aria-invalid")).toBe("true");
      // Back in the field, to be put right.
      expect(document.activeElement).toBe(input());
      type(" /tmp/report.xlsx ");
      expect(document.querySelector('[role="alert"]')).toBeNull();
      press(".modal-actions .primary");
      await expect(chosen).resolves.toBe("/tmp/report.xlsx");
    });

    it("answers null when cancelled", async () => {
      const { chosen } = await openPageDialog();
      press(".modal-actions .secondary");
      await expect(chosen).resolves.toBeNull();
    });
  });
});

describe("the launch secret", () => {
  const secret = "0123456789abcdef".repeat(4);

  it("leaves the address bar, stays in the tab's session and rides on every call as a bearer", async () => {
    window.history.replaceState(null, "", `/?x=1#token=${secret}`);
    expect(takeLaunchToken()).toBe(secret);
    expect(window.location.hash).toBe("");
    expect(window.location.search).toBe("?x=1");
    expect(sessionStorage.getItem("quillstone.launchToken")).toBe(secret);
    // A reload has no fragment any more and finds the secret in the session.
    expect(takeLaunchToken()).toBe(secret);

    const fetch = reply(200, "null");
    vi.stubGlobal("fetch", fetch);
    await invokeCommand("runtime_status");
    const init = (fetch.mock.calls[0] as unknown as [string, RequestInit])[1];
    expect((init.headers as Record<string, string>).Authorization).toBe(`Bearer ${secret}`);
    expect(init.credentials).toBe("omit");
  });

  it("takes nothing from a fragment that is not a secret", () => {
    sessionStorage.clear();
    window.history.replaceState(null, "", "/#token=abc");
    expect(takeLaunchToken()).toBeNull();
    expect(window.location.hash).toBe("#token=abc");
  });
});

describe("listenEvent", () => {
  // The stream as the program writes it, cut at awkward places to show that blocks are joined again.
  const chunks = [
    ": connected\n\n",
    "event: quillstone-contacts-changed\nda",
    'ta: {"count":\ndata: 2}\n\nevent: other\ndata: "x"\n\n',
    "event: quillstone-contacts-changed\ndata: null\n\n",
  ];

  it("reads /events with the bearer secret and hands each event to its listeners", async () => {
    const secret = "fedcba9876543210".repeat(4);
    window.history.replaceState(null, "", `/#token=${secret}`);
    takeLaunchToken();
    const encoder = new TextEncoder();
    const fetch = vi.fn(async () => {
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          for (const chunk of chunks) controller.enqueue(encoder.encode(chunk));
        },
      });
      return new Response(body, { status: 200, headers: { "Content-Type": "text/event-stream" } });
    });
    vi.stubGlobal("fetch", fetch);
    const seen: unknown[] = [];
    const others: unknown[] = [];
    const stop = await listenEvent("quillstone-contacts-changed", (payload) => seen.push(payload));
    await listenEvent("other", (payload) => others.push(payload));
    await eventually(() => expect(seen).toEqual([{ count: 2 }, null]));
    expect(others).toEqual(["x"]);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/events");
    expect((init.headers as Record<string, string>).Authorization).toBe(`Bearer ${secret}`);
    stop();
  });
});

describe("watchLaunchToken", () => {
  it("takes a new secret pasted into the address bar and loads the page afresh with it", async () => {
    const reload = vi.fn();
    const original = window.location;
    Object.defineProperty(window, "location", { configurable: true, value: { ...original, reload } });
    try {
      watchLaunchToken();
      const fresh = "1111222233334444".repeat(4);
      Object.assign(window.location, { hash: `#token=${fresh}`, pathname: "/", search: "" });
      window.dispatchEvent(new HashChangeEvent("hashchange"));
      expect(sessionStorage.getItem("quillstone.launchToken")).toBe(fresh);
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      Object.defineProperty(window, "location", { configurable: true, value: original });
    }
  });
});
