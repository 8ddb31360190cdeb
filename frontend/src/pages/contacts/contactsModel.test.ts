import { describe, expect, test } from "vitest";
import type { Contact } from "../../platform/types";
import { bulkCountries, codeForName, countryChoices, languageChoices } from "./choices";
import {
  addFilter,
  contactForm,
  contactStatus,
  customRowsObject,
  formProblem,
  pageCount,
  pageRange,
  readColumns,
  shownPage,
  valueText,
  visibleContacts,
} from "./contactsModel";

function contact(id: number, patch: Partial<Contact> = {}): Contact {
  return {
    ...contactForm(null, 1),
    id,
    verificationStatus: "",
    verificationDetail: "",
    consentAt: "",
    createdAt: "",
    ...patch,
  } as Contact;
}

describe("status", () => {
  test.each([
    ["ann@example.com", "complete"],
    ["", "incomplete"],
    ["ann@example", "incomplete"],
    [" ann@example.com", "incomplete"],
    ["a@b@c.d", "incomplete"],
  ])("%j is %s", (email, status) => expect(contactStatus(contact(1, { email }))).toBe(status));
});

describe("visible rows", () => {
  const contacts = [
    contact(1, { firstName: "Aisha", lastName: "Tan", email: "aisha@example.com", country: "Malaysia" }),
    contact(2, { firstName: "Ben", displayName: "Benny", email: "", country: "Singapore" }),
    contact(3, {
      firstName: "Chen",
      email: "chen@example.org",
      country: "Malaysia Timur",
      customFields: { tags: ["a", "b"] },
    }),
    contact(4, { firstName: "Dee", customFields: "not an object" as unknown }),
  ];
  const ids = (rows: Contact[]) => rows.map((c) => c.id);

  test("search trims, ignores case and reads names and the email", () => {
    expect(ids(visibleContacts(contacts, "  ", []))).toEqual([1, 2, 3, 4]);
    expect(ids(visibleContacts(contacts, "AIS", []))).toEqual([1]);
    expect(ids(visibleContacts(contacts, "benny", []))).toEqual([2]);
    expect(ids(visibleContacts(contacts, "example.org", []))).toEqual([3]);
  });

  test("filters all apply; a second status filter replaces the first", () => {
    let filters = addFilter([], { field: "status", value: "complete" });
    filters = addFilter(filters, { field: "status", value: "incomplete" });
    expect(filters).toEqual([{ field: "status", value: "incomplete" }]);
    expect(ids(visibleContacts(contacts, "", filters))).toEqual([2, 4]);
    const countries = addFilter(addFilter([], { field: "country", value: "malaysia" }), {
      field: "country",
      value: "TIMUR",
    });
    expect(ids(visibleContacts(contacts, "", countries))).toEqual([3]);
  });

  test("custom values: lists join with commas, a non-object reads as empty", () => {
    expect(ids(visibleContacts(contacts, "", [{ field: "custom.tags", value: "a,b" }]))).toEqual([3]);
    expect(valueText(["x", 2])).toBe("x,2");
    expect(valueText(null)).toBe("");
  });
});

test("paging: 25 rows give two pages and a page past the end is cut", () => {
  expect(pageCount(0)).toBe(1);
  expect(pageCount(25)).toBe(2);
  expect(pageRange(1, 25)).toEqual({ first: 1, last: 20 });
  expect(pageRange(2, 25)).toEqual({ first: 21, last: 25 });
  expect(shownPage(2, 20)).toBe(1);
});

test.each([
  [null, ["firstName", "lastName", "email"]],
  ["not json", ["firstName", "lastName", "email"]],
  ['{"a":1}', ["firstName", "lastName", "email"]],
  ['["email","custom.size"]', ["email", "custom.size"]],
])("stored columns %j", (stored, columns) => expect(readColumns(stored)).toEqual(columns));

describe("contact form", () => {
  const good = { ...contactForm(null, 1), firstName: "A", lastName: "B", email: "a@b.co" };
  test.each([
    [{ firstName: " " }, "First name is required."],
    [{ lastName: "" }, "Last name is required."],
    [{ email: " a@b.co" }, "Enter a valid email address."],
    [{ phone: "6591234567" }, "Phone must use E.164 format, such as +6591234567."],
    [{ phone: "+65 (9123) 45-67" }, null],
    [{ currency: "SG" }, "Currency must be a three-letter code."],
    [{}, null],
  ])("%j gives %j", (patch, problem) => expect(formProblem({ ...good, ...patch })).toBe(problem));

  test("an edited contact keeps its own keys and takes the rail's list", () => {
    const edited = contactForm(contact(7, { email: "x@y.z", verificationStatus: "valid" } as Partial<Contact>), 3);
    expect(edited).toMatchObject({ id: 7, listId: 3, email: "x@y.z", verificationStatus: "valid" });
    expect(contactForm(null, 0)).toMatchObject({ id: null, consent: "unknown", consentSource: "Manual entry" });
  });
});

test("custom rows: keys are normalised, empty ones dropped, the later row wins", () => {
  expect(
    customRowsObject([
      { key: "  Favourite Colour ", value: "red" },
      { key: "", value: "lost" },
      { key: "favourite colour", value: "blue" },
    ]),
  ).toEqual({ favourite_colour: "blue" });
});

test("choice lists and lookups", () => {
  expect(countryChoices()).toHaveLength(249);
  expect(languageChoices()).toHaveLength(184);
  expect(codeForName(countryChoices(), "malaysia ")).toBe("MY");
  expect(codeForName(countryChoices(), "Atlantis")).toBe("");
  expect(bulkCountries).toHaveLength(196);
  expect(bulkCountries.find((c) => c.name === "Côte d’Ivoire")?.code).toBe("CI");
  expect(new Set(bulkCountries.map((c) => c.code)).size).toBe(196);
});
