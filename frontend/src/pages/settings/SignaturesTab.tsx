// The "Email signatures" tab of Settings: reusable closing blocks with an HTML and a plain-text form, one of them
// the default that new campaigns preselect. Pictures travel inside the HTML as data addresses.
import { useId, useRef, useState } from "react";
import { MessageEditor, type MessageEditorHandle } from "../../components/editor/MessageEditor";
import { escapeHtml } from "../../components/editor/editorHtml";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import { useAction } from "../../components/useAction";
import type { EmailSignature, SaveSignatureInput } from "../../platform/types";
import { readFileDataUrl } from "../../platform/utilities";
import { SectionHeader, SwitchRow } from "./controls";
import { FileButton } from "../../components/FileButton";
import { Icon } from "../../components/Icon";

export const signatureImageTypes = ["image/png", "image/jpeg", "image/gif", "image/webp"];
export const wrongImageType = "Choose a PNG, JPEG, GIF or WebP image.";

const emptyForm: SaveSignatureInput = { id: null, name: "", htmlContent: "", textContent: "", isDefault: false };

export function signatureImageHtml(dataUrl: string): string {
  return (
    `<img src="${escapeHtml(dataUrl)}" alt="Signature image" ` +
    `style="display:block;max-width:320px;width:auto;height:auto;border:0">`
  );
}

export function signatureSummary(signature: EmailSignature): string {
  return signature.textContent === "" ? "HTML signature" : signature.textContent.slice(0, 70);
}

export function SignaturesTab() {
  const shell = useShell();
  const signatures = shell.data.signatures;
  const [form, setForm] = useState<SaveSignatureInput>(emptyForm);
  // A new editor for every loaded or cleared form, so that its canvas shows exactly the form's HTML.
  const [formKey, setFormKey] = useState(0);
  const saving = useAction();
  const removing = useAction();
  const editor = useRef<MessageEditorHandle>(null);
  const nameId = useId();
  const textId = useId();
  const editing = form.id !== null;
  const change = (patch: Partial<SaveSignatureInput>) => setForm((current) => ({ ...current, ...patch }));
  const load = (next: SaveSignatureInput) => {
    setForm(next);
    setFormKey((key) => key + 1);
  };

  const save = () =>
    saving.run(async () => {
      await commands.saveSignature(form);
      // Only a stored signature clears the form: a refused one stays for the user to correct.
      load(emptyForm);
      await shell.reloadSharedData();
      return "Email signature saved.";
    });

  const remove = (signature: EmailSignature) =>
    removing.run(async () => {
      await commands.deleteSignature(signature.id);
      // The signature being edited is gone; saving the form again could only fail.
      if (form.id === signature.id) load(emptyForm);
      await shell.reloadSharedData();
      return "Email signature deleted.";
    });

  const insertImage = async (file: File) => {
    if (!signatureImageTypes.includes(file.type)) {
      shell.showError(new Error(wrongImageType));
      return;
    }
    try {
      editor.current?.insertHtml(signatureImageHtml(await readFileDataUrl(file)));
    } catch (error) {
      shell.showError(error);
    }
  };

  return (
    <div className="signatures-tab">
      <SectionHeader
        title="Email signatures"
        subtitle="Reusable signatures are snapshotted into a campaign before it is sent"
      />
      <div className="signature-form">
        <div className="field">
          <label htmlFor={nameId}>Signature name</label>
          <input
            id={nameId}
            value={form.name}
            placeholder="Sales team"
            onChange={(event) => change({ name: event.target.value })}
          />
        </div>
        <div className="field">
          <span className="field-label">HTML signature · images supported</span>
          <FileButton accept={signatureImageTypes.join(",")} onFiles={([file]) => void insertImage(file)}>
            <Icon name="upload" /> Upload signature image
          </FileButton>
          <MessageEditor
            key={formKey}
            ref={editor}
            mode="html"
            value={form.htmlContent}
            onChange={(htmlContent) => change({ htmlContent })}
          />
        </div>
        <div className="field">
          <label htmlFor={textId}>Plain-text signature</label>
          <textarea
            id={textId}
            rows={4}
            value={form.textContent}
            placeholder="Kind regards…"
            onChange={(event) => change({ textContent: event.target.value })}
          />
        </div>
        <SwitchRow
          label="Default signature"
          description="Preselected for new campaigns"
          checked={form.isDefault}
          onChange={(isDefault) => change({ isDefault })}
        />
        <div className="modal-actions">
          {editing && (
            <button type="button" className="button secondary" onClick={() => load(emptyForm)}>
              Cancel edit
            </button>
          )}
          <button type="button" className="button primary" onClick={() => void save()}>
            {editing ? "Update signature" : "Add signature"}
          </button>
        </div>
      </div>
      {signatures.length === 0 ? (
        <p className="empty-state">No email signatures yet.</p>
      ) : (
        <ul className="library-entries signature-entries">
          {signatures.map((signature) => (
            <li key={signature.id} className="library-entry signature-entry">
              <div className="library-entry-text">
                <strong>
                  <UserText value={signature.name} />
                </strong>
                <small className="library-entry-summary">
                  {signature.isDefault && "Default · "}
                  {signature.textContent === "" ? "HTML signature" : <UserText value={signatureSummary(signature)} />}
                </small>
              </div>
              <div className="row-actions">
                <button
                  type="button"
                  className="icon-button"
                  title="Edit signature"
                  aria-label="Edit signature"
                  onClick={() =>
                    load({
                      id: signature.id,
                      name: signature.name,
                      htmlContent: signature.htmlContent,
                      textContent: signature.textContent,
                      isDefault: signature.isDefault,
                    })
                  }
                >
                  <Icon name="edit" />
                </button>
                <button
                  type="button"
                  className="icon-button danger"
                  title="Delete signature"
                  aria-label="Delete signature"
                  onClick={() => void remove(signature)}
                >
                  <Icon name="trash" />
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
