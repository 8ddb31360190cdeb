// A stand-in for the program behind POST /ipc/<name>: answers each command through `answer` and records the
// command names and arguments in call order.
import { vi } from "vitest";

export type Answer = { status?: number; body: unknown } | Promise<{ status?: number; body: unknown }>;
export type Call = [name: string, args: Record<string, unknown>];

export function stubProgram(answer: (name: string, args: Record<string, unknown>, call: number) => Answer): Call[] {
  const calls: Call[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit) => {
    const name = decodeURIComponent(url.replace("/ipc/", ""));
    const args = JSON.parse(String(init.body)) as Record<string, unknown>;
    calls.push([name, args]);
    const { status = 200, body } = await answer(name, args, calls.length);
    return new Response(JSON.stringify(body), { status });
  });
  vi.stubGlobal("fetch", fetch);
  return calls;
}
