// Reading a chosen file as UTF-8 text. The browser's own reading replaces every byte that is not UTF-8 with U+FFFD
// without a word, so a file saved in another encoding (a spreadsheet's plain "CSV" in Windows-1252, its "Unicode
// text" in UTF-16) would be stored damaged; here such a file is refused, naming the first line that is not UTF-8.

export class NotUtf8Error extends Error {
  constructor(readonly line: number) {
    super(notUtf8Sentence(line));
    this.name = "NotUtf8Error";
  }
}

export function notUtf8Sentence(line: number): string {
  return (
    `Line ${line} of this file is not UTF-8 text, so nothing can be imported from it. ` +
    `Save the file as UTF-8 (in a spreadsheet program, as "CSV UTF-8") and choose it again.`
  );
}

// A leading UTF-8 byte-order mark is dropped, as the browser's reading does.
export function decodeUtf8(bytes: Uint8Array): string {
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    throw new NotUtf8Error(firstLineNotUtf8(bytes));
  }
}

// No byte of a multi-byte sequence is a line feed, so each line can be checked on its own.
function firstLineNotUtf8(bytes: Uint8Array): number {
  const decoder = new TextDecoder("utf-8", { fatal: true });
  let line = 1;
  for (let start = 0; start < bytes.length; line += 1) {
    const feed = bytes.indexOf(0x0a, start);
    const end = feed < 0 ? bytes.length : feed;
    try {
      decoder.decode(bytes.subarray(start, end));
    } catch {
      return line;
    }
    start = end + 1;
  }
  return line;
}

function readBytes(file: File): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error ?? new Error(`Unable to read ${file.name}.`));
    reader.readAsArrayBuffer(file);
  });
}

export async function readUtf8File(file: File): Promise<string> {
  return decodeUtf8(await readBytes(file));
}
