// The one road to outside web addresses: only http and https, opened by the program in the default browser.
import { openExternalUrl } from "./commands";

export const onlyWebAddresses = "Only a valid HTTP or HTTPS external URL can be opened.";

export function isWebAddress(address: string): boolean {
  return /^https?:\/\//i.test(address);
}

export async function openExternal(address: string): Promise<void> {
  if (!isWebAddress(address)) throw new Error(onlyWebAddresses);
  await openExternalUrl(address);
}

export const copyTimeLimitMs = 600;
export const copyFailed = "Unable to copy the external URL.";

function withTimeLimit<T>(promise: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = window.setTimeout(() => reject(new Error(copyFailed)), ms);
    promise.then(
      (value) => {
        window.clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        window.clearTimeout(timer);
        reject(error);
      },
    );
  });
}

function copyThroughTextField(text: string): void {
  const field = document.createElement("textarea");
  field.value = text;
  field.readOnly = true;
  field.style.position = "fixed";
  field.style.opacity = "0";
  document.body.appendChild(field);
  field.select();
  const ok = document.execCommand("copy");
  field.remove();
  if (!ok) throw new Error(copyFailed);
}

// Copies with the asynchronous clipboard, falling back once to the document's copy command.
export async function copyAddress(address: string): Promise<void> {
  let first: unknown;
  try {
    if (!navigator.clipboard) throw new Error(copyFailed);
    await withTimeLimit(navigator.clipboard.writeText(address), copyTimeLimitMs);
    return;
  } catch (error) {
    first = error;
  }
  try {
    copyThroughTextField(address);
  } catch {
    throw first instanceof Error ? first : new Error(copyFailed);
  }
}
