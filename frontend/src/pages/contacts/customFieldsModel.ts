// The custom-field manager's form rules: the key a label suggests, what a typed key keeps, and the form of a
// definition chosen for editing.
import type { ContactCustomField, SaveContactCustomFieldInput } from "../../platform/types";

export const fieldTypes: { value: string; label: string }[] = [
  { value: "text", label: "Text" },
  { value: "number", label: "Number" },
  { value: "boolean", label: "Yes / no" },
  { value: "date", label: "Date" },
  { value: "single_select", label: "Single select" },
  { value: "multi_select", label: "Multiple select" },
];

export const typeLabel = (fieldType: string) => fieldTypes.find((type) => type.value === fieldType)?.label ?? fieldType;

export const hasChoices = (fieldType: string) => fieldType === "single_select" || fieldType === "multi_select";

export interface FieldForm {
  label: string;
  key: string;
  fieldType: string;
  options: string[];
}

export const emptyFieldForm = (): FieldForm => ({ label: "", key: "", fieldType: "text", options: [""] });

// "Customer Reference" gives customer_reference; a label of other characters only gives an empty key.
export function keyFromLabel(label: string): string {
  return label
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "_")
    .replace(/^_+|_+$/g, "");
}

export const typedKey = (text: string) => text.toLowerCase().replace(/[^a-z0-9_]/g, "");

export function formOf(field: ContactCustomField): FieldForm {
  return {
    label: field.label,
    key: field.key,
    fieldType: field.fieldType,
    options: field.options.length > 0 ? [...field.options] : [""],
  };
}

// While adding, the label also writes the key; while editing, the stored key stays.
export function withLabel(form: FieldForm, label: string, adding: boolean): FieldForm {
  return adding ? { ...form, label, key: keyFromLabel(label) } : { ...form, label };
}

export const canSaveField = (form: FieldForm, saving: boolean) =>
  !saving && form.label.trim() !== "" && form.key.trim() !== "";

// The form as typed: the label untrimmed and every choice, empty ones included; the program normalises them.
export const saveInput = (form: FieldForm, id: number | null): SaveContactCustomFieldInput => ({
  id,
  label: form.label,
  key: form.key,
  fieldType: form.fieldType,
  options: form.options,
});

export const fieldsOfTab = (fields: ContactCustomField[], archived: boolean) =>
  fields.filter((field) => field.archived === archived);
