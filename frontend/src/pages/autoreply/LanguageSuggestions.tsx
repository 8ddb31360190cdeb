// The ISO 639-1 codes with their English names, offered as free-text suggestions of a language box.
import { languageOptions } from "../../platform/utilities";

export function LanguageSuggestions(props: { id: string }) {
  return (
    <datalist id={props.id} data-i18n-skip="">
      {languageOptions.map((option) => (
        <option key={option.code} value={option.code} label={option.name} />
      ))}
    </datalist>
  );
}
