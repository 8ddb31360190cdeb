// The agreement gate: the terms in the chosen language, accepted once they have been read to the end.
import { useCallback, useEffect, useRef, useState } from "react";
import { agreementDocument } from "../platform/agreement";
import { acceptAgreement, exitApp } from "../platform/commands";
import { languageOptions } from "../platform/i18n";
import type { AgreementStatus } from "../platform/types";

const endTolerancePx = 12;

interface Props {
  language: string;
  onLanguageChange: (code: string) => void;
  onAccepted: (status: AgreementStatus) => void;
  onError: (error: unknown) => void;
}

export function AgreementGate(props: Props) {
  const document = agreementDocument(props.language);
  const [reviewed, setReviewed] = useState(false);
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  // Reviewed once the end is in view: after a scroll to it, or at once when the whole text fits in the box.
  const checkEnd = useCallback(() => {
    const el = box.current;
    if (el && el.scrollTop + el.clientHeight >= el.scrollHeight - endTolerancePx) setReviewed(true);
  }, []);

  useEffect(() => {
    checkEnd();
    window.addEventListener("resize", checkEnd);
    return () => window.removeEventListener("resize", checkEnd);
  }, [checkEnd, props.language]);

  const accept = async () => {
    setBusy(true);
    try {
      props.onAccepted(await acceptAgreement(document.version));
    } catch (error) {
      props.onError(error);
    } finally {
      setBusy(false);
    }
  };

  const decline = () => {
    void exitApp().catch(() => undefined);
  };

  return (
    <main className="agreement-screen">
      {/* A group rather than a region: the terms box inside is the region of this name. */}
      <div className="agreement-card" role="group" aria-labelledby="agreement-title">
        <header className="agreement-header">
          <div className="brand">
            <img className="brand-mark" src="/quill-stone-icon.png" alt="" />
            <span className="brand-name">Quillstone</span>
          </div>
          <select
            aria-label="Language"
            value={props.language}
            disabled={busy}
            onChange={(event) => props.onLanguageChange(event.target.value)}
          >
            {languageOptions.map((option) => (
              <option key={option.code} value={option.code}>
                {option.label}
              </option>
            ))}
          </select>
        </header>
        <div data-i18n-skip="">
          <h1 id="agreement-title">{document.title}</h1>
          <p className="agreement-updated">{document.updated}</p>
          <p className="agreement-intro">{document.intro}</p>
          {/* Focusable so that it scrolls from the keyboard; named by the terms' title and described by the note
              that tells why it must be read to its end. */}
          <div
            className="agreement-content"
            role="region"
            aria-labelledby="agreement-title"
            aria-describedby="agreement-scroll-note"
            tabIndex={0}
            ref={box}
            onScroll={checkEnd}
          >
            {document.sections.map((section) => (
              <section key={section.title}>
                <h2>{section.title}</h2>
                {section.paragraphs.map((paragraph) => (
                  <p key={paragraph}>{paragraph}</p>
                ))}
              </section>
            ))}
            <p className="agreement-end">{document.endLabel}</p>
          </div>
          <p
            id="agreement-scroll-note"
            className={reviewed ? "agreement-scroll-note is-complete" : "agreement-scroll-note"}
          >
            {reviewed ? document.reviewedLabel : document.scrollNotice}
          </p>
          <div className="agreement-actions">
            <button type="button" className="button secondary" disabled={busy} onClick={decline}>
              {document.declineLabel}
            </button>
            <button type="button" className="button primary" disabled={!reviewed || busy} onClick={() => void accept()}>
              {document.acceptLabel}
            </button>
          </div>
        </div>
      </div>
    </main>
  );
}
