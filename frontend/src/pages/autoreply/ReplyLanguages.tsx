// The rule's reply languages: adding a code, one tab per language with its subject and message, removing one.
import { useId, useState } from "react";
import { onTabListKeyDown, tabStop } from "../../components/tabKeys";
import { Icon } from "../../components/Icon";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import { languageName } from "../../platform/utilities";
import { LanguageSuggestions } from "./LanguageSuggestions";
import { withLanguage, withoutLanguage, type RuleDraft, type Translation } from "./ruleModel";

export function ReplyLanguages(props: {
  draft: RuleDraft;
  edit: (next: RuleDraft) => void;
  selected: string;
  select: (code: string) => void;
}) {
  const shell = useShell();
  const { draft, edit } = props;
  const [typed, setTyped] = useState("");
  const boxId = useId();
  const suggestionsId = useId();
  const subjectId = useId();
  const messageId = useId();
  const name = (code: string) => languageName(code, shell.language);
  const current = draft.translations.find(([code]) => code === props.selected);

  const add = () => {
    const added = withLanguage(draft, typed);
    if ("refusal" in added) {
      shell.showError(added.refusal);
      return;
    }
    edit(added.draft);
    props.select(added.code);
    setTyped("");
  };

  const remove = async (code: string) => {
    if (draft.translations.length <= 1) {
      shell.showError("A rule must keep at least one reply language.");
      return;
    }
    const question = translateText("Remove {{language}} from this rule?", shell.language).replace(
      "{{language}}",
      name(code),
    );
    try {
      if (!(await commands.confirmMessage(question))) return;
    } catch (error) {
      shell.showError(error);
      return;
    }
    const next = withoutLanguage(draft, code);
    edit(next);
    props.select(next.translations[0][0]);
  };

  const setTranslation = (patch: Partial<Translation>) =>
    edit({
      ...draft,
      translations: draft.translations.map(([code, t]) => [code, code === props.selected ? { ...t, ...patch } : t]),
    });

  return (
    <section className="rule-section" aria-labelledby="reply-languages-heading">
      <h3 id="reply-languages-heading">Reply languages</h3>
      <p className="field-note">Add any language using an ISO or BCP 47 language code.</p>
      <div className="rule-language-add">
        <label htmlFor={boxId} className="visually-hidden">
          Language to add
        </label>
        <input
          id={boxId}
          value={typed}
          list={suggestionsId}
          placeholder="Language code, for example fr or pt-BR"
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === "Enter") {
              event.preventDefault();
              add();
            }
          }}
        />
        <LanguageSuggestions id={suggestionsId} />
        <button type="button" className="button secondary" onClick={add}>
          Add language
        </button>
      </div>
      <div className="rule-language-tabs" role="tablist" aria-label="Reply languages" onKeyDown={onTabListKeyDown}>
        {draft.translations.map(([code, t]) => (
          <button
            key={code}
            type="button"
            role="tab"
            aria-selected={code === props.selected}
            tabIndex={tabStop(code === props.selected)}
            className={`rule-language-tab${code === props.selected ? " is-active" : ""}`}
            data-language={code}
            onClick={() => props.select(code)}
          >
            <span data-i18n-skip="">{name(code)}</span>
            <code data-i18n-skip="">{code}</code>
            {t.body.trim() !== "" ? (
              <Icon name="check" label="Reply message written" />
            ) : (
              <Icon name="alert" label="Reply message missing" />
            )}
          </button>
        ))}
      </div>
      {current && (
        <div className="rule-language-panel" role="tabpanel" aria-label={name(current[0])}>
          <header className="rule-language-head">
            <strong data-i18n-skip="">{`${name(current[0])} (${current[0]})`}</strong>
            <button type="button" className="button secondary" onClick={() => void remove(current[0])}>
              Remove language
            </button>
          </header>
          <div className="field">
            <label htmlFor={subjectId}>Reply subject</label>
            <input
              id={subjectId}
              value={current[1].subject}
              placeholder="Leave blank to use Re: original subject"
              onChange={(event) => setTranslation({ subject: event.target.value })}
            />
          </div>
          <div className="field">
            <label htmlFor={messageId}>Reply message</label>
            <textarea
              id={messageId}
              rows={5}
              value={current[1].body}
              onChange={(event) => setTranslation({ body: event.target.value })}
            />
          </div>
        </div>
      )}
    </section>
  );
}
