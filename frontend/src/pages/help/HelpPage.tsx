// Help and support: three outside pages, whose addresses are per-language dictionary values.
// The option marks are drawn, not taken from a font: emoji fonts are missing on many Linux desktops.
import { openExternal } from "../../platform/external";
import { Icon, LineIcon } from "../../components/Icon";
import { lookupKey, translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import "./HelpPage.css";

const options = [
  {
    label: "WhatsApp Support",
    description: "Chat with our support team",
    action: "Open WhatsApp",
    key: "external.whatsappSupportUrl",
    mark: "M4 5h16v11H9l-5 4z",
  },
  {
    label: "User Guide",
    description: "Read setup and feature guides",
    action: "Open user guide",
    key: "external.userGuideUrl",
    mark: "M4 4h6a2 2 0 0 1 2 2v14a2 2 0 0 0-2-2H4zM20 4h-6a2 2 0 0 0-2 2v14a2 2 0 0 1 2-2h6z",
  },
  {
    label: "Feedback",
    description: "Share a suggestion or report a problem",
    action: "Send feedback",
    key: "external.feedbackUrl",
    mark: "M3 5h18v14H3zM3 7l9 6 9-6",
  },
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
                  <LineIcon path={option.mark} />
                </span>
                <span className="help-option-text">
                  <strong>{option.label}</strong>
                  <small>{option.description}</small>
                </span>
                <span className="help-option-action">
                  {option.action} <Icon name="arrowRight" />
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
