import { describe, expect, it } from "vitest";
import { decodeUtf8, NotUtf8Error, readUtf8File } from "./utf8File";

const bytes = (...parts: (string | number[])[]) =>
  new Uint8Array(parts.flatMap((part) => (typeof part === "string" ? [...new TextEncoder().encode(part)] : part)));

function lineRefused(input: Uint8Array): number | null {
  try {
    decodeUtf8(input);
    return null;
  } catch (error) {
    expect(error).toBeInstanceOf(NotUtf8Error);
    return (error as NotUtf8Error).line;
  }
}

describe("decodeUtf8", () => {
  it("reads UTF-8 as the browser does, with or without a byte-order mark", () => {
    const text = "email,first_name\njose@example.com,José 10 €\r\n";
    expect(decodeUtf8(bytes(text))).toBe(text);
    expect(decodeUtf8(bytes([0xef, 0xbb, 0xbf], text))).toBe(text);
    expect(decodeUtf8(bytes(""))).toBe("");
  });

  it("refuses other encodings, naming the first line that is not UTF-8", () => {
    const cases: [string, Uint8Array, number][] = [
      ["Windows-1252 on line 3", bytes("email,name\na@b.c,Ann\nj@b.c,Jos", [0xe9], "\nc@b.c,Cr", [0xe8], "me\n"), 3],
      ["Windows-1252 euro sign on the last line without a feed", bytes("email\na@b.c\n10 ", [0x80]), 3],
      ["UTF-16 little-endian", bytes([0xff, 0xfe], [0x65, 0, 0x6d, 0, 0x0a, 0]), 1],
      ["UTF-16 big-endian", bytes([0xfe, 0xff], [0, 0x65, 0, 0x6d, 0, 0x0a]), 1],
      ["a sequence cut by the line's end", bytes("ok\nJos", [0xc3], "\n", [0xa9]), 2],
    ];
    for (const [name, input, line] of cases) expect(lineRefused(input), name).toBe(line);
  });

  it("reads a file's bytes", async () => {
    await expect(readUtf8File(new File([bytes("a@b.c\n")], "a.csv"))).resolves.toBe("a@b.c\n");
    await expect(readUtf8File(new File([bytes([0xff, 0xfe, 0x61, 0])], "b.txt"))).rejects.toThrow(
      'Line 1 of this file is not UTF-8 text, so nothing can be imported from it. Save the file as UTF-8 (in a spreadsheet program, as "CSV UTF-8") and choose it again.',
    );
  });
});
