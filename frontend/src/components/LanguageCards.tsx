// Texts kept per language: a row that adds a language by its code, and one card per configured language with its
// name, a remove button and the fields the caller draws. Used by every setting whose texts differ by language.
import { useId, useMemo, useState, type ReactNode } from "react";
import { languageName, namedLanguages, normalizeLanguageTag } from "../platform/utilities";
import "./LanguageCards.css";
import { Field } from "../platform/Field";

export const maxLanguageCodeLength = 35;

// The code a typed text adds, or why it cannot be added.
export function languageToAdd(
  typed: string,
  configured: string[],
): { code: string; problem: "" | "invalid" | "configured" } {
  const code = normalizeLanguageTag(typed);
  if (code === "") return { code, problem: "invalid" };
  const taken = configured.some((key) => key.toLowerCase() === code.toLowerCase());
  return { code, problem: taken ? "configured" : "" };
}

export function languageLabel(code: string, interfaceLanguage: string): string {
  return `${languageName(code, interfaceLanguage)} (${code})`;
}

export function LanguageCards<T>(props: {
  entries: Record<string, T>;
  interfaceLanguage: string;
  onAdd: (code: string) => void;
  onRemove: (code: string) => void;
  // The sentence a card is marked with, shown under its fields; "" leaves it unmarked.
  problem: (code: string, value: T) => string;
  children: (code: string, value: T) => ReactNode;
}) {
  const codes = Object.keys(props.entries);
  return (
    <>
      <AddLanguageRow configured={codes} interfaceLanguage={props.interfaceLanguage} onAdd={props.onAdd} />
      <div className="language-cards">
        {codes.map((code) => (
          <LanguageCard
            key={code}
            code={code}
            interfaceLanguage={props.interfaceLanguage}
            removable={codes.length > 1}
            invalidText={props.problem(code, props.entries[code])}
            onRemove={() => props.onRemove(code)}
          >
            {props.children(code, props.entries[code])}
          </LanguageCard>
        ))}
      </div>
    </>
  );
}

function AddLanguageRow(props: { configured: string[]; interfaceLanguage: string; onAdd: (code: string) => void }) {
  const [typed, setTyped] = useState("");
  const listId = useId();
  const noteId = useId();
  const { code, problem } = languageToAdd(typed, props.configured);
  const blank = typed.trim() === "";
  const note = blank
    ? ""
    : problem === "invalid"
      ? "Enter a valid language code, such as fr, ja, or pt-BR."
      : problem === "configured"
        ? "This language is already configured."
        : "";
  const taken = new Set(props.configured.map((key) => key.toLowerCase()));
  const named = useMemo(() => namedLanguages(props.interfaceLanguage), [props.interfaceLanguage]);
  const suggestions = named.filter((option) => !taken.has(option.code));
  const add = () => {
    if (blank || problem !== "") return;
    props.onAdd(code);
    setTyped("");
  };
  return (
    <div className="language-add">
      <Field label="Language to add" className="field settings-field language-add-field">
        {(control) => (
          <input
            {...control}
            type="text"
            value={typed}
            maxLength={maxLanguageCodeLength}
            placeholder="Language code, for example fr or pt-BR"
            list={listId}
            aria-invalid={note !== "" ? true : undefined}
            aria-describedby={note !== "" ? noteId : undefined}
            onChange={(event) => setTyped(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") {
                event.preventDefault();
                add();
              }
            }}
          />
        )}
      </Field>
      <datalist id={listId} data-i18n-skip="">
        {suggestions.map((option) => (
          <option key={option.code} value={option.code} label={`${option.name} (${option.code})`} />
        ))}
      </datalist>
      <button type="button" className="button secondary" disabled={blank || problem !== ""} onClick={add}>
        Add language
      </button>
      {note !== "" && (
        <p id={noteId} className="language-add-note">
          {note}
        </p>
      )}
    </div>
  );
}

function LanguageCard(props: {
  code: string;
  interfaceLanguage: string;
  removable: boolean;
  invalidText: string;
  onRemove: () => void;
  children: ReactNode;
}) {
  const headingId = useId();
  return (
    <section
      className={props.invalidText !== "" ? "language-card is-invalid" : "language-card"}
      aria-labelledby={headingId}
      data-language={props.code}
    >
      <header className="language-card-header">
        <h3 id={headingId} data-i18n-skip="">
          {languageLabel(props.code, props.interfaceLanguage)}
        </h3>
        <button type="button" className="button secondary" disabled={!props.removable} onClick={props.onRemove}>
          Remove language
        </button>
      </header>
      {props.children}
      {props.invalidText !== "" && (
        <p className="language-card-error" role="status">
          {props.invalidText}
        </p>
      )}
    </section>
  );
}
