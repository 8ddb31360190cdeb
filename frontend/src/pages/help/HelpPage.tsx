// Help and support: three outside pages, whose addresses are per-language dictionary values.
import { openExternal } from "../../shell/external";
import { lookupKey, translateText } from "../../shell/i18n";
import { useShell } from "../../shell/ShellContext";

const options = [
  { label: "WhatsApp Support", description: "Chat with our support team", action: "Open WhatsApp", key: "external.whatsappSupportUrl", mark: "💬" },
  { label: "User Guide", description: "Read setup and feature guides", action: "Open user guide", key: "external.userGuideUrl", mark: "📘" },
  { label: "Feedback", description: "Share a suggestion or report a problem", action: "Send feedback", key: "external.feedbackUrl", mark: "✉" },
];

export function HelpPage() {
  const shell = useShell();
  return (
    <div className="help-page">
      <section className="panel help-panel">
        <header className="help-header">
          <span className="help-mark" aria-hidden="true">
            ?
          </span>
          <div>
            <h2>{translateText("Help and support", shell.language)}</h2>
            <p>{translateText("Find answers, share feedback or contact the Quillstone team.", shell.language)}</p>
          </div>
        </header>
        <div className="help-options">
          {options.map((option) => {
            const address = lookupKey(option.key, shell.language);
            return (
              <button
                key={option.key}
                type="button"
                className="help-option"
                onClick={() => openExternal(address).catch(shell.showError)}
              >
                <span className="help-option-icon" aria-hidden="true">
                  {option.mark}
                </span>
                <span className="help-option-text">
                  <strong>{option.label}</strong>
                  <small>{option.description}</small>
                </span>
                <span className="help-option-action">
                  {option.action} <span aria-hidden="true">→</span>
                </span>
              </button>
            );
          })}
        </div>
        <p className="help-note">Support links open in your default browser.</p>
      </section>
    </div>
  );
}
