// The address generator panel's rules: the count it sends, the summary it shows, and when a move may be asked.
import type { EmailVerification } from "../../platform/types";

// An empty field goes as 0; the command checks the range and says so.
export const countValue = (text: string) => (text.trim() === "" ? 0 : Number(text));

export const invalidCount = (results: EmailVerification[]) =>
  results.filter((result) => result.verificationStatus === "invalid").length;

export const canMoveGenerated = (listId: number, consentSource: string, confirmed: boolean) =>
  listId !== 0 && consentSource.trim() !== "" && confirmed;
