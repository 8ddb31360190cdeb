import { expect, it } from "vitest";
import { canMoveGenerated, countValue, invalidCount } from "./generatorModel";

it("sends an empty count as 0 and any other as typed", () => {
  expect([countValue(""), countValue("  "), countValue("25"), countValue("5001")]).toEqual([0, 0, 25, 5001]);
});

it("counts only results whose status is exactly invalid", () => {
  const results = ["invalid", "Invalid", "risky", "invalid ", "invalid"].map((verificationStatus, i) => ({
    email: `a${i}@example.com`,
    verificationStatus,
    verificationDetail: "",
  }));
  expect(invalidCount(results)).toBe(2);
});

it.each([
  [0, "Signup form", true, false],
  [3, "   ", true, false],
  [3, "Signup form", false, false],
  [3, " Signup form ", true, true],
])("a move to list %j with source %j, confirmed %j, is allowed: %j", (listId, source, confirmed, allowed) =>
  expect(canMoveGenerated(listId, source, confirmed)).toBe(allowed),
);
