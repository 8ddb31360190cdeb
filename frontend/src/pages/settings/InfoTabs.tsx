// The Software updates and About tabs.
import { useState } from "react";
import { useAction } from "../../components/useAction";
import { agreementDocument } from "../../platform/agreement";
import { checkForUpdates } from "../../platform/commands";
import { openExternal } from "../../platform/external";
import { lookupKey } from "../../platform/i18n";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import { SectionHeader } from "./controls";
import { Icon } from "../../components/Icon";

export function UpdatesTab() {
  const shell = useShell();
  const { busy: checking, run } = useAction();
  const status = shell.updateStatus;
  const check = async () => {
    await run(async () => {
      const result = await checkForUpdates();
      shell.setUpdateStatus(result);
      return result.message;
    });
  };
  const available = status?.available === true;
  return (
    <>
      <SectionHeader
        title="Software updates"
        subtitle="Check the official Quillstone release database for a newer installer"
      />
      <div className="settings-info-row">
        <span className="settings-info-mark" aria-hidden="true">
          <Icon name="refresh" />
        </span>
        <div className="settings-info-text">
          <strong className="update-message">
            {status ? status.message : "Update status has not been checked yet."}
          </strong>
          <small className="update-version">
            {available ? (
              <>
                {"Version "}
                <UserText value={status.latestVersion} />
                {" is available."}
              </>
            ) : (
              <>
                {"Current version "}
                <UserText value={status?.currentVersion || "-"} />
              </>
            )}
          </small>
        </div>
        <div className="settings-info-actions">
          <button type="button" className="button secondary" disabled={checking} onClick={() => void check()}>
            Check now
          </button>
          {available && (
            <button
              type="button"
              className="button primary"
              onClick={() => openExternal(lookupKey("external.updateUrl", shell.language)).catch(shell.showError)}
            >
              Get latest installer
            </button>
          )}
        </div>
      </div>
      {available && status.notes && <UserText className="update-notes" value={status.notes} />}
    </>
  );
}

const productSite = "https://www.quillstone.app";
const makerSite = "https://www.quillstone.app/about";

export function AboutTab(props: { language: string }) {
  const shell = useShell();
  const [previewOpen, setPreviewOpen] = useState(false);
  const open = (address: string) => openExternal(address).catch(shell.showError);
  const agreement = agreementDocument(props.language);
  return (
    <>
      <SectionHeader title="About" subtitle="Application information and legal documents" />
      <div className="settings-info-row">
        <span className="settings-info-mark" aria-hidden="true">
          <Icon name="info" />
        </span>
        <div className="settings-info-text">
          <strong>Current app version</strong>
          <small className="app-version">
            {"v"}
            <UserText value={shell.data.runtimeStatus?.appVersion || "-"} />
          </small>
        </div>
      </div>
      <p className="maker-notice">
        <button type="button" className="text-button" onClick={() => void open(productSite)}>
          Quillstone
        </button>
        {" · "}
        <span>Made by</span>{" "}
        <button type="button" className="text-button" onClick={() => void open(makerSite)}>
          Quillstone Labs
        </button>
      </p>
      <button type="button" className="button secondary" onClick={() => setPreviewOpen(true)}>
        License agreement
      </button>
      {previewOpen && (
        <Modal title={agreement.title} description={agreement.updated} wide onClose={() => setPreviewOpen(false)}>
          <div className="agreement-preview">
            <p className="agreement-intro" data-i18n-skip="">
              {agreement.intro}
            </p>
            {/* Focusable, so that the text can be scrolled from the keyboard. */}
            <div className="agreement-content" data-i18n-skip="" tabIndex={0}>
              {agreement.sections.map((section) => (
                <section key={section.title}>
                  <h3>{section.title}</h3>
                  {section.paragraphs.map((paragraph, i) => (
                    <p key={i}>{paragraph}</p>
                  ))}
                </section>
              ))}
              <p className="agreement-end">{agreement.endLabel}</p>
            </div>
            <div className="modal-actions">
              <button type="button" className="button secondary" onClick={() => setPreviewOpen(false)}>
                Close
              </button>
            </div>
          </div>
        </Modal>
      )}
    </>
  );
}
