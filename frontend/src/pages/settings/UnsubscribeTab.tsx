// The Unsubscribe monitoring tab: the switch, one footer per language, and a preview of the footer a recipient
// gets, drawn as campaign mail carries it.
import { useId, useState } from "react";
import { LanguageCards } from "../../components/LanguageCards";
import { useShell } from "../../platform/ShellContext";
import type { WorkingCopyProps } from "./CoreTabs";
import { Hint, SectionHeader, SwitchRow } from "./controls";
import {
  footerLength,
  footerPreview,
  footerProblem,
  inKeyOrder,
  maxFooterLength,
  shownFooters,
} from "./unsubscribeFooters";
import "./UnsubscribeTab.css";
import { Field } from "../../platform/Field";

export function UnsubscribeTab({ working, change }: WorkingCopyProps) {
  const shell = useShell();
  const on = working.unsubscribeMonitoringEnabled;
  const footers = shownFooters(working);
  // Every change writes the whole shown set, so a first edit of the single-language texts fills the map.
  const setFooters = (next: Record<string, string>) => change({ unsubscribeFooters: inKeyOrder(next) });
  const remove = (code: string) => {
    if (Object.keys(footers).length <= 1) return;
    const next = { ...footers };
    delete next[code];
    setFooters(next);
  };

  return (
    <>
      <SectionHeader
        title="Unsubscribe monitoring"
        subtitle="Add a STOP footer to campaign mail and turn STOP replies into unsubscribes"
      />
      <SwitchRow
        label="Enable unsubscribe monitoring"
        description="Campaigns with unsubscribe enabled end with the footer below; STOP replies in connected receive accounts unsubscribe the sender"
        checked={on}
        onChange={(checked) => change({ unsubscribeMonitoringEnabled: checked })}
      />
      <fieldset className="settings-group unsubscribe-footers">
        <legend>Footer by language</legend>
        <Hint>The contact&apos;s saved language is used first, then the application language, then English</Hint>
        <LanguageCards
          entries={footers}
          interfaceLanguage={shell.language}
          onAdd={(code) => setFooters({ ...footers, [code]: "" })}
          onRemove={remove}
          problem={(code, text) => footerProblem(code, text, on)}
        >
          {(code, text) => <FooterField text={text} onChange={(next) => setFooters({ ...footers, [code]: next })} />}
        </LanguageCards>
      </fieldset>
      <FooterPreview footers={footers} monitoring={on} applicationLanguage={working.language} />
      <Hint>
        Each campaign can switch its footer off in the campaign editor. A reply that says more than STOP is left alone.
      </Hint>
    </>
  );
}

// No length limit on the field itself: a pasted longer text stays whole, and the counter and the card say so.
function FooterField(props: { text: string; onChange: (text: string) => void }) {
  const counterId = useId();
  const count = footerLength(props.text);
  return (
    <Field label="Footer text" className="field settings-field">
      {(control) => (
        <>
          <textarea
            {...control}
            rows={3}
            value={props.text}
            aria-describedby={counterId}
            onChange={(event) => props.onChange(event.target.value)}
          />
          <small id={counterId} className={count > maxFooterLength ? "footer-counter is-over" : "footer-counter"}>
            {`${count} / ${maxFooterLength}`}
          </small>
        </>
      )}
    </Field>
  );
}

function FooterPreview(props: { footers: Record<string, string>; monitoring: boolean; applicationLanguage: string }) {
  const [recipient, setRecipient] = useState("");
  const listId = useId();
  const noteId = useId();
  const preview = footerPreview(props.footers, recipient, props.applicationLanguage);
  return (
    <fieldset className="settings-group unsubscribe-preview">
      <legend>Preview</legend>
      <Field label="Recipient language" className="field settings-field unsubscribe-preview-language">
        {(control) => (
          <input
            {...control}
            type="text"
            value={recipient}
            list={listId}
            aria-describedby={noteId}
            onChange={(event) => setRecipient(event.target.value)}
          />
        )}
      </Field>
      <datalist id={listId} data-i18n-skip="">
        {Object.keys(props.footers).map((code) => (
          <option key={code} value={code} />
        ))}
      </datalist>
      <Hint>
        <span id={noteId}>Leave it empty for a contact without a saved language.</span>
      </Hint>
      {!props.monitoring ? (
        <p className="unsubscribe-preview-off">Campaign mail carries no footer while monitoring is off.</p>
      ) : preview === null ? (
        <p className="unsubscribe-preview-off">Every footer is blank, so campaign mail carries none.</p>
      ) : (
        <div className="unsubscribe-preview-mail">
          <span className="unsubscribe-preview-label">HTML</span>
          {/* No permission at all: the footer is drawn by the frame as a mail program draws the element. */}
          <iframe
            className="unsubscribe-preview-frame"
            sandbox=""
            title="Footer as HTML mail shows it"
            srcDoc={previewDocument(preview.html)}
          />
          <span className="unsubscribe-preview-label">Plain text</span>
          <pre className="unsubscribe-preview-text" data-i18n-skip="">
            {preview.text}
          </pre>
        </div>
      )}
    </fieldset>
  );
}

const previewDocument = (element: string) =>
  '<!doctype html><html><head><meta charset="utf-8"></head>' +
  `<body style="margin:0;padding:0 14px 14px;background:#ffffff">${element}</body></html>`;
