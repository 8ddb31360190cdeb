// The office title bar's page search: a combobox over every page, matched in the display language and in English.
import { useMemo, useState } from "react";
import { Icon } from "../../components/Icon";
import { translateText } from "../../platform/i18n";
import { searchPages, type NavGroup } from "../navigation";

export function PageSearch(props: { groups: NavGroup[]; language: string; onChoose: (page: string) => void }) {
  const [text, setText] = useState("");
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(0);
  const t = (s: string) => translateText(s, props.language);
  const results = useMemo(
    () => searchPages(props.groups, text, (s) => translateText(s, props.language), props.language),
    [props.groups, text, props.language],
  );
  const shown = open && text !== "";
  const index = Math.min(highlight, Math.max(results.length - 1, 0));

  const choose = (page: string) => {
    props.onChoose(page);
    setText("");
    setOpen(false);
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") setOpen(false);
    else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      setOpen(true);
      if (results.length === 0) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setHighlight((index + step + results.length) % results.length);
    } else if (event.key === "Enter" && shown && results.length > 0) {
      event.preventDefault();
      choose(results[index].item.label);
    }
  };

  return (
    <div
      className="page-search"
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <input
        role="combobox"
        aria-label="Find a page"
        placeholder="Find a page"
        aria-expanded={shown}
        aria-controls="page-search-results"
        value={text}
        onFocus={() => setOpen(true)}
        onChange={(event) => {
          setText(event.target.value);
          setOpen(true);
          setHighlight(0);
        }}
        onKeyDown={onKeyDown}
      />
      {text !== "" && (
        <button
          type="button"
          className="icon-button page-search-clear"
          aria-label="Clear page search"
          onClick={() => {
            setText("");
            setOpen(false);
          }}
        >
          <Icon name="close" />
        </button>
      )}
      {shown && (
        <ul className="page-search-results" id="page-search-results" role="listbox" aria-label="Pages">
          {results.length === 0 && <li className="page-search-empty">No matching pages.</li>}
          {results.map((result, i) => (
            <li
              key={result.item.label}
              role="option"
              aria-selected={i === index}
              className={i === index ? "is-highlighted" : undefined}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => choose(result.item.label)}
            >
              <Icon name={result.item.icon} />
              <span>{t(result.item.label)}</span>
              <small>{t(result.group.label)}</small>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
