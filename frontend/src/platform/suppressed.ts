// Which addresses the suppressions cover, for every page that marks or checks them.
import type { Suppression } from "./types";

export function suppressedAddresses(suppressions: Suppression[]): Set<string> {
  return new Set(suppressions.map((s) => s.email.toLowerCase()));
}

export const isSuppressed = (email: string, suppressed: Set<string>) => suppressed.has(email.toLowerCase());

export const suppressionsOf = (email: string, suppressions: Suppression[]) =>
  suppressions.filter((s) => s.email.toLowerCase() === email.toLowerCase());
