import { afterEach, describe, expect, it, vi } from "vitest";
import { chooseSaveDestination, invokeCommand, saveFilterName } from "./bridge";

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
  ])("rejects with %s", async (_name, status, body, expected) => {
    vi.stubGlobal("fetch", reply(status, body));
    await expect(invokeCommand("x")).rejects.toThrow(expected);
  });

  it("rejects with a sentence when the program cannot be reached", async () => {
    vi.stubGlobal("fetch", vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))));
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

  it("falls back to the page's own dialog without a native one, and cancelling gives null", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    vi.stubGlobal("fetch", reply(400, '"No native dialog is available."'));
    const chosen = chooseSaveDestination("contacts.csv", "csv");
    await vi.waitFor(() => expect(document.querySelector(".modal-card")).not.toBeNull());
    (document.querySelector(".modal-actions .secondary") as HTMLButtonElement).click();
    await expect(chosen).resolves.toBeNull();
  });
});
