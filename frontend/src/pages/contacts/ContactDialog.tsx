// Adding and editing one contact: the required fields first, then what is filled, then the rest behind
// "More fields". The checks that need no program run before anything is sent.
import { useEffect, useId, useState } from "react";
import { useAction } from "../../components/useAction";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import type { Contact, ContactCustomField } from "../../platform/types";
import { codeForName, countryChoices, languageChoices, type Choice } from "./choices";
import {
  automaticDisplayName,
  contactForm,
  currencyText,
  formProblem,
  isSetValue,
  type ContactForm as Form,
} from "./contactsModel";

function TextInput(props: {
  label: string;
  value: string;
  onChange: (value: string) => void;
  type?: string;
  placeholder?: string;
  hint?: string;
  multiline?: boolean;
  list?: string;
  max?: string;
  maxLength?: number;
}) {
  // The hint sits outside the label, so that the control's name is the label alone.
  const id = useId();
  const hintId = `${id}-hint`;
  const common = {
    id,
    value: props.value,
    "aria-describedby": props.hint ? hintId : undefined,
  };
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      {props.multiline ? (
        <textarea {...common} onChange={(event) => props.onChange(event.target.value)} />
      ) : (
        <input
          {...common}
          type={props.type ?? "text"}
          placeholder={props.placeholder}
          list={props.list}
          max={props.max}
          maxLength={props.maxLength}
          autoComplete="off"
          onChange={(event) => props.onChange(event.target.value)}
        />
      )}
      {props.hint && (
        <small className="field-note" id={hintId}>
          {props.hint}
        </small>
      )}
    </div>
  );
}

function ChoiceInput(props: {
  label: string;
  value: string;
  choices: Choice[];
  hint: string;
  savedAs: string;
  onChange: (text: string) => void;
}) {
  const listId = useId();
  return (
    <>
      <TextInput
        label={props.label}
        value={props.value}
        list={listId}
        hint={props.savedAs !== "" ? `Saved as ${props.value} (${props.savedAs})` : props.hint}
        onChange={props.onChange}
      />
      <datalist id={listId}>
        {props.choices.map((choice) => (
          <option key={choice.code} value={choice.name} label={choice.code} />
        ))}
      </datalist>
    </>
  );
}

function CustomInput(props: { field: ContactCustomField; value: unknown; onChange: (value: unknown) => void }) {
  const { field, value } = props;
  if (field.fieldType === "boolean") {
    return (
      <SelectField
        label={field.label}
        value={value === true ? "yes" : value === false ? "no" : ""}
        options={[
          { value: "", label: "Not set" },
          { value: "yes", label: "Yes" },
          { value: "no", label: "No" },
        ]}
        onChange={(choice) => props.onChange(choice === "" ? "" : choice === "yes")}
      />
    );
  }
  if (field.fieldType === "single_select") {
    return (
      <SelectField
        label={field.label}
        value={typeof value === "string" ? value : ""}
        options={[
          { value: "", label: "Not set" },
          ...field.options.map((option) => ({ value: option, label: option })),
        ]}
        onChange={props.onChange}
      />
    );
  }
  if (field.fieldType === "multi_select") {
    const chosen = Array.isArray(value) ? (value as string[]) : [];
    return (
      <fieldset className="field">
        <legend>{field.label}</legend>
        {field.options.map((option) => (
          <label key={option} className="check-row">
            <input
              type="checkbox"
              checked={chosen.includes(option)}
              onChange={(event) =>
                props.onChange(event.target.checked ? [...chosen, option] : chosen.filter((c) => c !== option))
              }
            />
            <span data-i18n-skip="">{option}</span>
          </label>
        ))}
      </fieldset>
    );
  }
  const text = value === undefined || value === null ? "" : String(value);
  if (field.fieldType === "number") {
    return (
      <TextInput
        label={field.label}
        type="number"
        value={text}
        onChange={(typed) => props.onChange(typed === "" ? "" : Number(typed))}
      />
    );
  }
  return (
    <TextInput
      label={field.label}
      type={field.fieldType === "date" ? "date" : "text"}
      value={text}
      onChange={props.onChange}
    />
  );
}

type OptionalKey =
  | "postcode"
  | "country"
  | "company"
  | "jobTitle"
  | "birthday"
  | "language"
  | "currency"
  | "taxNumber"
  | "leadSource"
  | "consent"
  | "notes";

const optionalKeys: OptionalKey[] = [
  "postcode",
  "country",
  "company",
  "jobTitle",
  "birthday",
  "language",
  "currency",
  "taxNumber",
  "leadSource",
  "consent",
  "notes",
];

function hasValue(form: Form, key: OptionalKey): boolean {
  return key === "consent" ? form.consent !== "unknown" : form[key] !== "";
}

export function ContactDialog(props: { contact: Contact | null; onClose: () => void }) {
  const shell = useShell();
  const lists = shell.data.emailLists;
  const editing = props.contact !== null;
  const [form, setForm] = useState<Form>(() =>
    contactForm(props.contact, shell.selectedListId ?? (lists[0]?.id as number | undefined) ?? 0),
  );
  const [custom, setCustom] = useState<Record<string, unknown>>(() => {
    const values = props.contact?.customFields;
    return values && typeof values === "object" && !Array.isArray(values) ? { ...values } : {};
  });
  const [fields, setFields] = useState<ContactCustomField[]>([]);
  const [moreOpen, setMoreOpen] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const { busy: saving, run } = useAction();
  // Which optional fields had a value when the dialog opened: they stay in "Additional information".
  const [filledAtOpen] = useState(() => new Set(optionalKeys.filter((key) => editing && hasValue(form, key))));

  useEffect(() => {
    commands.listContactCustomFields(false).then((loaded) => setFields(loaded), shell.showError);
  }, [shell.showError]);

  const change = (patch: Partial<Form>) => {
    setProblem(null);
    setForm((current) => ({ ...current, ...patch }));
  };
  const changeName = (patch: { firstName?: string; lastName?: string }) =>
    setForm((current) => {
      setProblem(null);
      const next = { ...current, ...patch };
      if (!next.displayNameCustom) next.displayName = automaticDisplayName(next.firstName, next.lastName);
      return next;
    });
  const changeCustom = (key: string, value: unknown) => {
    setProblem(null);
    setCustom((current) => ({ ...current, [key]: value }));
  };

  const countries = countryChoices();
  const languages = languageChoices();
  const today = new Date().toISOString().slice(0, 10);

  function optionalInput(key: OptionalKey) {
    switch (key) {
      case "postcode":
        return (
          <TextInput key={key} label="PostCode" value={form.postcode} onChange={(postcode) => change({ postcode })} />
        );
      case "country":
        return (
          <ChoiceInput
            key={key}
            label="Country"
            value={form.country}
            choices={countries}
            hint="Search by full country name."
            savedAs={form.countryCode}
            onChange={(country) => change({ country, countryCode: codeForName(countries, country) })}
          />
        );
      case "company":
        return <TextInput key={key} label="Company" value={form.company} onChange={(company) => change({ company })} />;
      case "jobTitle":
        return (
          <TextInput key={key} label="Job title" value={form.jobTitle} onChange={(jobTitle) => change({ jobTitle })} />
        );
      case "birthday":
        return (
          <TextInput
            key={key}
            label="Birthday"
            type="date"
            max={today}
            hint="Future dates are not allowed."
            value={form.birthday}
            onChange={(birthday) => change({ birthday })}
          />
        );
      case "language":
        return (
          <ChoiceInput
            key={key}
            label="Language"
            value={form.language}
            choices={languages}
            hint="Search by full language name."
            savedAs={form.languageCode}
            onChange={(language) => change({ language, languageCode: codeForName(languages, language) })}
          />
        );
      case "currency":
        return (
          <TextInput
            key={key}
            label="Currency"
            placeholder="SGD"
            maxLength={3}
            value={form.currency}
            onChange={(currency) => change({ currency: currencyText(currency) })}
          />
        );
      case "taxNumber":
        return (
          <TextInput
            key={key}
            label="Tax Number"
            value={form.taxNumber}
            onChange={(taxNumber) => change({ taxNumber })}
          />
        );
      case "leadSource":
        return (
          <TextInput
            key={key}
            label="Lead source"
            value={form.leadSource}
            onChange={(leadSource) => change({ leadSource })}
          />
        );
      case "consent":
        return (
          <SelectField
            key={key}
            label="Consent"
            value={form.consent}
            options={[
              { value: "unknown", label: "Unknown" },
              { value: "opt_in", label: "Opt-in" },
              { value: "opt_out", label: "Opt-out" },
            ]}
            onChange={(consent) => change({ consent })}
          />
        );
      case "notes":
        return (
          <TextInput key={key} label="Notes" multiline value={form.notes} onChange={(notes) => change({ notes })} />
        );
    }
  }

  const shownOptional = optionalKeys.filter((key) => filledAtOpen.has(key));
  const hiddenOptional = optionalKeys.filter((key) => !filledAtOpen.has(key));
  const shownCustom = fields.filter((field) => isSetValue(custom[field.key]));
  const hiddenCustom = fields.filter((field) => !isSetValue(custom[field.key]));
  const customInput = (field: ContactCustomField) => (
    <CustomInput
      key={field.key}
      field={field}
      value={custom[field.key]}
      onChange={(value) => changeCustom(field.key, value)}
    />
  );

  async function save() {
    const found = formProblem(form);
    if (found) {
      setProblem(found);
      return;
    }
    await run(async () => {
      await commands.saveContact({ ...form, customFields: custom });
      props.onClose();
      await shell.reloadSharedData();
      await shell.reloadContacts();
      return "Contact saved.";
    });
  }

  return (
    <Modal
      wide
      title={editing ? "Edit contact" : "Add contact"}
      description={
        editing ? "Update contact information and personalization values." : "Add a contact to an email list."
      }
      onClose={props.onClose}
    >
      <form
        className="contact-form"
        noValidate
        onSubmit={(event) => {
          event.preventDefault();
          void save();
        }}
      >
        <div className="form-grid">
          <SelectField
            label="Email list *"
            value={String(form.listId)}
            options={[
              ...(form.listId === 0 ? [{ value: "0", label: "Select a list" }] : []),
              ...lists.map((list) => ({ value: String(list.id), label: list.name })),
            ]}
            onChange={(value) => change({ listId: Number(value) })}
          />
          <TextInput label="First Name *" value={form.firstName} onChange={(firstName) => changeName({ firstName })} />
          <TextInput label="Last Name *" value={form.lastName} onChange={(lastName) => changeName({ lastName })} />
          <TextInput
            label="Display Name"
            value={form.displayName}
            hint="Automatically generated from first and last name until you customize it."
            onChange={(displayName) =>
              change({
                displayName,
                displayNameCustom: displayName !== automaticDisplayName(form.firstName, form.lastName),
              })
            }
          />
          <TextInput label="Email *" type="email" value={form.email} onChange={(email) => change({ email })} />
          <TextInput
            label="Phone number"
            placeholder="+6591234567"
            hint="Include the country code in E.164 format."
            value={form.phone}
            onChange={(phone) => change({ phone })}
          />
          <TextInput label="Address" multiline value={form.address} onChange={(address) => change({ address })} />
        </div>
        {(shownOptional.length > 0 || shownCustom.length > 0) && (
          <section className="form-section">
            <h3>Additional information</h3>
            <div className="form-grid">
              {shownOptional.map(optionalInput)}
              {shownCustom.map(customInput)}
            </div>
          </section>
        )}
        <button
          type="button"
          className="more-toggle"
          aria-expanded={moreOpen}
          onClick={() => setMoreOpen((open) => !open)}
        >
          <strong>More fields</strong>
          <small>{`${hiddenOptional.length + hiddenCustom.length} empty optional fields`}</small>
        </button>
        {moreOpen && (
          <div className="form-grid">
            {hiddenOptional.map(optionalInput)}
            {hiddenCustom.map(customInput)}
            <TextInput
              label="Consent source"
              value={form.consentSource}
              onChange={(consentSource) => change({ consentSource })}
            />
            <SelectField
              label="Status"
              value={form.status}
              options={[
                { value: "subscribed", label: "Subscribed" },
                { value: "unsubscribed", label: "Unsubscribed" },
              ]}
              onChange={(status) => change({ status })}
            />
          </div>
        )}
        {problem && (
          <div className="warning-box" role="alert">
            <span className="warning-mark" aria-hidden="true">
              !
            </span>
            <div>
              <strong>Contact cannot be saved</strong>
              <small>{problem}</small>
            </div>
          </div>
        )}
        <div className="modal-actions">
          <button type="button" className="button secondary" onClick={props.onClose}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={saving || form.listId === 0}>
            {saving ? "Saving and verifying…" : editing ? "Save changes" : "Add contact"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
