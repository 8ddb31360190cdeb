// The AI e-mail writer's dialog: opened with the body of one format, it asks the configured provider to write a
// new e-mail or rewrite that body, and hands the written text back to its opener.
import { useEffect, useId, useRef, useState } from "react";
import { Icon } from "../Icon";
import { useAction } from "../useAction";
import * as commands from "../../platform/commands";
import { pressedBackdrop, useModalDialog } from "../../platform/modalDialog";
import { useShell } from "../../platform/ShellContext";
import { errorText } from "../../platform/utilities";
import { aiEmailInput, blankRequirement, dialogTexts, hasContent } from "./aiEmail";
import "./AiEmailDialog.css";

export interface AiEmailRequest {
  format: "html" | "plain";
  body: string;
}

const hints = ["Include audience", "Purpose", "Tone", "Call to action", "Personalization"];

export function AiEmailDialog(props: {
  request: AiEmailRequest;
  onWritten: (text: string) => void;
  onClose: () => void;
}) {
  const { settings } = useShell().data;
  const configured = settings.aiApiKeyConfigured;
  const current = hasContent(props.request.body);
  const [requirement, setRequirement] = useState("");
  const [useCurrent, setUseCurrent] = useState(current);
  const { busy, run } = useAction();
  const [error, setError] = useState("");
  const texts = dialogTexts(props.request.format, useCurrent);
  const dialog = useRef<HTMLDialogElement>(null);
  const events = useModalDialog(dialog, props.onClose);
  const titleId = useId();
  const fieldId = useId();
  const currentId = useId();

  // An answer that arrives once this dialog is gone (closed, or replaced by a newer one) changes nothing: the
  // editor may have been edited meanwhile, and nobody is there to see what would replace it.
  const open = useRef(true);
  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, [props.request]);

  const generate = async () => {
    if (blankRequirement(requirement)) {
      setError("Describe the audience, purpose, tone and call to action.");
      return;
    }
    setError("");
    // A failure is told inside the dialog, where the requirement can be changed and sent again.
    await run(
      async () => {
        const answer = await commands.generateAiEmail(aiEmailInput(requirement, props.request, useCurrent));
        if (!open.current) return;
        props.onWritten(answer.htmlContent);
        props.onClose();
      },
      {
        errorNotice: false,
        onError: (failure) => {
          if (open.current) setError(errorText(failure));
        },
      },
    );
  };

  return (
    <dialog
      className="modal ai-email-dialog"
      role="dialog"
      aria-modal="true"
      aria-labelledby={titleId}
      tabIndex={-1}
      ref={dialog}
      {...events}
      onMouseDown={(event) => {
        if (!pressedBackdrop(event)) return;
        event.preventDefault();
        props.onClose();
      }}
    >
      <div className="modal-header">
        <div>
          <small className="ai-email-provider">
            <Icon name="sparkle" />
            <span data-i18n-skip="">{`${settings.aiProvider} · ${settings.aiModel}`}</span>
          </small>
          <h2 id={titleId}>{texts.title}</h2>
          <p className="modal-description">{texts.description}</p>
        </div>
        <button type="button" className="icon-button" aria-label="Close AI email dialog" onClick={props.onClose}>
          <Icon name="close" />
        </button>
      </div>
      {/* The dialog's parts as the shared modal dialog has them: a place for a notice, and a body that scrolls. */}
      <div className="modal-notice-slot" />
      <div className="modal-body">
        {!configured && (
          <div className="warning-box" role="alert">
            <Icon name="alert" />
            <div>
              <strong>AI is not configured</strong>
              <small>Add one provider API key in Settings before generating an email.</small>
            </div>
          </div>
        )}
        <div className="field">
          <label htmlFor={fieldId}>Email requirement</label>
          <textarea
            id={fieldId}
            rows={5}
            data-autofocus=""
            value={requirement}
            placeholder={texts.placeholder}
            onChange={(event) => setRequirement(event.target.value)}
          />
        </div>
        {current && (
          <label className="settings-switch">
            <span className="settings-switch-text">
              <strong id={`${currentId}-label`}>Use current email</strong>
              <small id={`${currentId}-note`}>Turn this off when you want AI to create a completely new design.</small>
            </span>
            <input
              type="checkbox"
              role="switch"
              aria-labelledby={`${currentId}-label`}
              aria-describedby={`${currentId}-note`}
              className="switch-input"
              checked={useCurrent}
              onChange={(event) => setUseCurrent(event.target.checked)}
            />
          </label>
        )}
        <ul className="ai-email-hints">
          {hints.map((hint) => (
            <li key={hint}>{hint}</li>
          ))}
        </ul>
        {error !== "" && (
          <div className="warning-box" role="alert">
            <Icon name="alert" />
            <div>
              <strong>AI request failed</strong>
              <small>{error}</small>
            </div>
          </div>
        )}
        <div className="ai-email-footer">
          <p>{texts.footer}</p>
          <button
            type="button"
            className="button primary"
            disabled={busy || !configured}
            onClick={() => void generate()}
          >
            {busy ? <span className="spinner" aria-hidden="true" /> : <Icon name="sparkle" />}
            {busy ? "Creating email…" : texts.action}
          </button>
        </div>
      </div>
    </dialog>
  );
}
