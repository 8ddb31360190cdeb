// Asks before an address from outside the program (a link in received mail) is opened.
import { useEffect, useRef, useState } from "react";
import { useAction } from "../components/useAction";
import { copyAddress, openExternal } from "../platform/external";
import { translateText } from "../platform/i18n";
import { Modal } from "../platform/Modal";

const copiedMarkMs = 1800;

export function ExternalLinkDialog(props: {
  address: string;
  language: string;
  onClose: () => void;
  showError: (error: unknown) => void;
}) {
  const [copied, setCopied] = useState(false);
  const { busy: opening, run } = useAction();
  const copiedTimer = useRef<number | undefined>(undefined);
  const t = (text: string) => translateText(text, props.language);

  useEffect(() => () => window.clearTimeout(copiedTimer.current), []);

  const copy = async () => {
    try {
      await copyAddress(props.address);
      setCopied(true);
      window.clearTimeout(copiedTimer.current);
      copiedTimer.current = window.setTimeout(() => setCopied(false), copiedMarkMs);
    } catch (error) {
      props.showError(error);
    }
  };

  const open = () =>
    run(async () => {
      await openExternal(props.address);
      props.onClose();
    });

  return (
    <Modal
      title={t("External URL")}
      description={t("This link opens a website outside Quillstone. Check the address before continuing.")}
      onClose={props.onClose}
      closeDisabled={opening}
      className="external-url-modal"
    >
      <div className="external-url-body">
        <span className="field-label">{t("Full URL")}</span>
        <button
          type="button"
          className={copied ? "external-url-copy is-copied" : "external-url-copy"}
          title={props.address}
          aria-label={t("Click to copy the full URL")}
          onClick={() => void copy()}
        >
          <code data-i18n-skip="">{props.address}</code>
          <small>{copied ? t("URL copied.") : t("Click to copy")}</small>
        </button>
        <div className="modal-actions">
          <button type="button" className="button secondary" disabled={opening} onClick={props.onClose}>
            {t("Cancel")}
          </button>
          <button type="button" className="button primary" disabled={opening} onClick={() => void open()}>
            {opening ? (
              <>
                <span className="spinner" aria-hidden="true" />
                {t("Opening…")}
              </>
            ) : (
              t("Open now")
            )}
          </button>
        </div>
      </div>
    </Modal>
  );
}
