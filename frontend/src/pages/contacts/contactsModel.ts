// The Contacts page's in-memory work on the loaded contacts: status, search, filters, paging, columns, and the
// records its dialogs send.
import type { Contact, ContactCustomField, SaveContactInput } from "../../platform/types";

export const pageSize = 20;
export const columnsStorageKey = "quillstone.contacts.columns.v1";
export const railStorageKey = "quillstone.contacts.listRailCollapsed.v1";
export const defaultColumns = ["firstName", "lastName", "email"];

export const standardColumns: { key: string; label: string }[] = [
  { key: "firstName", label: "First name" },
  { key: "lastName", label: "Last name" },
  { key: "email", label: "Email" },
  { key: "displayName", label: "Display name" },
  { key: "phone", label: "Phone number" },
  { key: "address", label: "Address" },
  { key: "postcode", label: "PostCode" },
  { key: "country", label: "Country" },
  { key: "company", label: "Company" },
  { key: "jobTitle", label: "Job title" },
  { key: "birthday", label: "Birthday" },
  { key: "language", label: "Language" },
  { key: "currency", label: "Currency" },
  { key: "taxNumber", label: "Tax Number" },
  { key: "leadSource", label: "Lead source" },
  { key: "consent", label: "Consent" },
  { key: "notes", label: "Notes" },
  { key: "verificationStatus", label: "Verification" },
  { key: "consentSource", label: "Consent source" },
  { key: "createdAt", label: "Date added" },
];

const emailForm = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export const isCompleteEmail = (email: string) => emailForm.test(email);
export type ContactStatus = "complete" | "incomplete";
export const contactStatus = (contact: Contact): ContactStatus =>
  isCompleteEmail(contact.email ?? "") ? "complete" : "incomplete";

export interface Filter {
  field: string;
  value: string;
}

// A stored text that is not JSON reads as null: such a contact simply has no custom values.
export function customValues(contact: Contact): Record<string, unknown> {
  const values = contact.customFields;
  return values && typeof values === "object" && !Array.isArray(values) ? (values as Record<string, unknown>) : {};
}

export function fieldValue(contact: Contact, field: string): unknown {
  if (field.startsWith("custom.")) return customValues(contact)[field.slice("custom.".length)];
  return contact[field as keyof Contact];
}

export function valueText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (Array.isArray(value)) return value.map((item) => valueText(item)).join(",");
  return String(value);
}

function matchesFilter(contact: Contact, filter: Filter): boolean {
  if (filter.field === "status") return contactStatus(contact) === filter.value;
  return valueText(fieldValue(contact, filter.field)).toLowerCase().includes(filter.value.toLowerCase());
}

export function visibleContacts(contacts: Contact[], search: string, filters: Filter[]): Contact[] {
  const wanted = search.trim().toLowerCase();
  return contacts.filter((contact) => {
    if (wanted !== "") {
      const names = [contact.firstName, contact.lastName, contact.displayName, contact.email];
      if (!names.some((name) => (name ?? "").toLowerCase().includes(wanted))) return false;
    }
    return filters.every((filter) => matchesFilter(contact, filter));
  });
}

// A status filter replaces an earlier one; any other field is added as typed, so a field may be filtered twice.
export function addFilter(filters: Filter[], filter: Filter): Filter[] {
  if (filter.field === "status") return [...filters.filter((f) => f.field !== "status"), filter];
  return [...filters, filter];
}

export function pageCount(visible: number): number {
  return Math.max(1, Math.ceil(visible / pageSize));
}

export function shownPage(page: number, visible: number): number {
  return Math.min(Math.max(1, page), pageCount(visible));
}

export function pageRange(page: number, visible: number): { first: number; last: number } {
  const shown = shownPage(page, visible);
  return { first: (shown - 1) * pageSize + 1, last: Math.min(shown * pageSize, visible) };
}

export function readColumns(stored: string | null): string[] {
  try {
    const parsed: unknown = stored === null ? null : JSON.parse(stored);
    if (Array.isArray(parsed) && parsed.every((key) => typeof key === "string")) return parsed;
  } catch {
    // Not JSON: the defaults.
  }
  return [...defaultColumns];
}

export function columnLabel(key: string, fields: ContactCustomField[]): string {
  const standard = standardColumns.find((column) => column.key === key);
  if (standard) return standard.label;
  const custom = fields.find((field) => `custom.${field.key}` === key);
  return custom ? custom.label : key;
}

export function consentLabel(consent: string): string {
  if (consent === "opt_in") return "Opt-in";
  if (consent === "opt_out") return "Opt-out";
  return "Unknown";
}

export function contactLabel(contact: Contact): string {
  if ((contact.displayName ?? "") !== "") return contact.displayName;
  if ((contact.email ?? "") !== "") return contact.email;
  return `contact ${contact.id}`;
}

export function countText(count: number, plural: string, singular: string): string {
  return (count === 1 ? singular : plural).replace("{{count}}", String(count));
}

// The contact form holds every key that `save_contact` takes, filled in.
export type ContactForm = Required<SaveContactInput>;

// The contact form: the defaults, with an edited contact laid over them.
export function contactForm(contact: Contact | null, listId: number): ContactForm {
  const defaults: ContactForm = {
    id: null,
    listId: 0,
    firstName: "",
    lastName: "",
    displayName: "",
    displayNameCustom: false,
    email: "",
    phone: "",
    address: "",
    postcode: "",
    country: "",
    countryCode: "",
    company: "",
    jobTitle: "",
    birthday: "",
    language: "",
    languageCode: "",
    currency: "",
    taxNumber: "",
    leadSource: "",
    consent: "unknown",
    notes: "",
    product: "",
    purpose: "",
    customFields: {},
    consentSource: "Manual entry",
    status: "subscribed",
  };
  return { ...defaults, ...(contact ?? {}), id: contact ? contact.id : null, listId };
}

export const automaticDisplayName = (firstName: string, lastName: string) => `${firstName} ${lastName}`.trim();

export const currencyText = (text: string) => text.toUpperCase().replace(/[^A-Z]/g, "");

// The checks made before anything is sent; the first failure's sentence, or null.
export function formProblem(form: ContactForm): string | null {
  if (form.firstName.trim() === "") return "First name is required.";
  if (form.lastName.trim() === "") return "Last name is required.";
  if (!isCompleteEmail(form.email)) return "Enter a valid email address.";
  if (form.phone !== "" && !/^\+[1-9]\d{7,14}$/.test(form.phone.replace(/[\s()-]/g, ""))) {
    return "Phone must use E.164 format, such as +6591234567.";
  }
  if (form.currency !== "" && !/^[A-Z]{3}$/.test(form.currency)) return "Currency must be a three-letter code.";
  return null;
}

export interface CustomRow {
  key: string;
  value: string;
}

// Keys are normalised the way the program stores them; a later row with the same key wins.
export function customRowsObject(rows: CustomRow[]): Record<string, string> {
  const object: Record<string, string> = {};
  for (const row of rows) {
    const key = row.key.trim().toLowerCase().replace(/\s+/g, "_");
    if (key !== "") object[key] = row.value;
  }
  return object;
}

// A custom value counts as set unless absent, the empty text or an empty list.
export function isSetValue(value: unknown): boolean {
  if (value === undefined || value === null || value === "") return false;
  return !(Array.isArray(value) && value.length === 0);
}
