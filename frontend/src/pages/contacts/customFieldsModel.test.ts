import { describe, expect, it } from "vitest";
import { canSaveField, emptyFieldForm, keyFromLabel, typedKey, withLabel } from "./customFieldsModel";

describe("the key a label suggests", () => {
  it.each([
    ["Customer Reference", "customer_reference"],
    ["  Plan -- Tier 2 ", "plan_tier_2"],
    ["__VIP__", "vip"],
    ["1st order", "1st_order"],
    ["Číslo", "slo"],
    ["客户", ""],
    ["", ""],
  ])("%j gives %j", (label, key) => expect(keyFromLabel(label)).toBe(key));
});

describe("a typed key", () => {
  it.each([
    ["Customer_Ref", "customer_ref"],
    ["a b-c.d", "abcd"],
    ["Ünit_9", "nit_9"],
  ])("%j keeps %j", (typed, kept) => expect(typedKey(typed)).toBe(kept));
});

it("the label writes the key only while adding, and a blank label or key keeps saving off", () => {
  const typed = { ...emptyFieldForm(), key: "by_hand" };
  expect(withLabel(typed, "Tier Level", true)).toMatchObject({ label: "Tier Level", key: "tier_level" });
  expect(withLabel(typed, "Tier Level", false)).toMatchObject({ label: "Tier Level", key: "by_hand" });

  const derivedEmpty = withLabel(emptyFieldForm(), "客户", true);
  expect(canSaveField(derivedEmpty, false)).toBe(false);
  expect(canSaveField({ ...derivedEmpty, key: "kehu" }, false)).toBe(true);
  expect(canSaveField({ ...derivedEmpty, key: "kehu" }, true)).toBe(false);
  expect(canSaveField({ ...emptyFieldForm(), label: "   ", key: "k" }, false)).toBe(false);
});
