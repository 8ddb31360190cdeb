// Parts of the campaign editor: saved templates, attachments, and the side column with recipient filters,
// the account rotation, delays and the save button.
import { useId, type ReactNode } from "react";
import { useAction } from "../../components/useAction";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { CampaignAttachment, HtmlTemplate, SmtpAccount } from "../../platform/types";
import {
  changeRotation,
  kilobytes,
  readAttachments,
  rotationEntry,
  templateLabel,
  withTemplate,
  type CampaignForm,
  type NewAttachment,
} from "./campaignForm";
import { FileButton } from "../../components/FileButton";
import { Icon } from "../../components/Icon";
import { MissingSetup } from "./MissingSetup";

export function TemplateTab(props: {
  form: CampaignForm;
  templates: HtmlTemplate[];
  onChoose: (form: CampaignForm) => void;
  editor: ReactNode;
}) {
  const id = useId();
  const chosen = props.form.templateId;
  return (
    <>
      <div className="field">
        <label htmlFor={id}>Select saved email template</label>
        <select
          id={id}
          value={chosen === null ? "" : String(chosen)}
          onChange={(event) => {
            const template = props.templates.find((t) => String(t.id) === event.target.value) ?? null;
            props.onChoose(withTemplate(props.form, template));
          }}
        >
          <option value="">Choose an email template</option>
          {props.templates.map((template) => (
            <option key={template.id} value={template.id}>
              {templateLabel(template)}
            </option>
          ))}
        </select>
      </div>
      {chosen === null ? (
        <div className="empty-state">
          <strong>Select a saved template</strong>
          <p>Create and manage reusable content from the Email Template page.</p>
        </div>
      ) : (
        props.editor
      )}
    </>
  );
}

// Saves the HTML tab's content as a template (or updates the chosen one), and deletes the chosen one.
export function TemplateRow(props: {
  form: CampaignForm;
  onChange: (patch: Partial<CampaignForm>) => void;
  onSaved: () => Promise<void>;
}) {
  const shell = useShell();
  const { busy, run } = useAction();
  const { form } = props;
  const blank = form.templateName.trim() === "" || form.htmlBody.trim() === "";

  const save = () =>
    run(async () => {
      const saved = await commands.saveHtmlTemplate({
        id: form.templateId,
        name: form.templateName,
        templateFormat: form.messageFormat,
        htmlContent: form.htmlBody,
        textContent: form.textBody,
      });
      props.onChange({ templateId: saved.id, templateName: saved.name });
      await props.onSaved();
    });
  const remove = async (templateId: number) => {
    const question = translateText(`Delete email template “${form.templateName}”?`, shell.language);
    if (!(await commands.confirmMessage(question))) return;
    await run(async () => {
      await commands.deleteHtmlTemplate(templateId);
      props.onChange({ templateId: null, templateName: "" });
      await props.onSaved();
    });
  };

  return (
    <div className="template-row">
      <input
        type="text"
        aria-label="Template name"
        placeholder="Template name"
        value={form.templateName}
        onChange={(event) => props.onChange({ templateName: event.target.value })}
      />
      <button type="button" className="button secondary" disabled={blank || busy} onClick={() => void save()}>
        {form.templateId === null ? "Save template" : "Update template"}
      </button>
      {form.templateId !== null && (
        <button
          type="button"
          className="icon-button danger"
          title="Delete template"
          aria-label="Delete template"
          disabled={busy}
          onClick={() => void remove(form.templateId as number)}
        >
          <Icon name="trash" />
        </button>
      )}
    </div>
  );
}

export function AttachmentsField(props: {
  stored: CampaignAttachment[];
  added: NewAttachment[];
  onChange: (attachments: NewAttachment[]) => void;
}) {
  const shell = useShell();
  const hintId = useId();
  const pick = async (files: File[]) => {
    try {
      const read = await readAttachments(files);
      props.onChange([...props.added, ...read]);
    } catch (error) {
      shell.showError(error);
    }
  };
  return (
    <div className="field attachments-field">
      <FileButton multiple describedBy={hintId} onFiles={(files) => void pick(files)}>
        Add attachments
      </FileButton>
      <small className="field-note" id={hintId}>
        Images, PDF, documents · 25 MB total
      </small>
      {(props.stored.length > 0 || props.added.length > 0) && (
        <ul className="attachment-list">
          {props.stored.map((file) => (
            <li key={`stored-${file.id}`}>
              <UserText value={file.filename} />
              <small>{`${kilobytes(file.sizeBytes)} KB · saved`}</small>
            </li>
          ))}
          {props.added.map((file, index) => (
            <li key={`new-${index}`}>
              <UserText value={file.filename} />
              <small>{`${kilobytes(file.sizeBytes)} KB`}</small>
              <button
                type="button"
                className="icon-button"
                title="Remove attachment"
                aria-label="Remove attachment"
                onClick={() => props.onChange(props.added.filter((_, i) => i !== index))}
              >
                <Icon name="close" />
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function RotationRow(props: {
  account: SmtpAccount;
  form: CampaignForm;
  onChange: (patch: Partial<CampaignForm>) => void;
}) {
  const { account, form } = props;
  const entry = rotationEntry(form.rotation, account);
  const update = (patch: Partial<typeof entry>) =>
    props.onChange({ rotation: changeRotation(form.rotation, { ...entry, ...patch }) });
  return (
    <li className="rotation-row">
      <label className="check-row">
        <input
          type="checkbox"
          checked={entry.enabled}
          disabled={!account.isVerified}
          onChange={(event) => update({ enabled: event.target.checked })}
        />
        <span>
          <UserText value={account.name} />
          <small className="cell-sub">
            {account.isVerified
              ? `${account.sentToday.toLocaleString()}/${account.defaultLimit.toLocaleString()} used today`
              : "Verification required"}
          </small>
        </span>
      </label>
      <input
        type="number"
        min={0}
        aria-label={`${account.name} campaign limit`}
        value={entry.limit}
        onChange={(event) => update({ limit: event.target.value })}
      />
    </li>
  );
}

function NumberField(props: { label: string; value: string; onChange: (value: string) => void }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type="number"
        min={0}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </div>
  );
}

export function SideColumn(props: {
  form: CampaignForm;
  accounts: SmtpAccount[];
  error: string;
  saving: boolean;
  onChange: (patch: Partial<CampaignForm>) => void;
  onSave: () => void;
}) {
  const { settings } = useShell().data;
  const { form, onChange } = props;
  const verifyBox = useId();
  const unsubscribeSwitch = useId();
  return (
    <div className="campaign-editor-side">
      {/* Level 2, as the dialog's title: the e-mail's own headings come before these in the editor, and a heading
          of any level may follow them in order. */}
      <section className="editor-section">
        <h2>Recipient filters</h2>
        <p className="field-note">Choose which contacts from the selected email lists can enter this campaign.</p>
        <SelectField
          label="Consent"
          value={form.consentFilter}
          options={[
            { value: "all", label: "All" },
            { value: "opt_in", label: "Opt-in (including Unknown)" },
            { value: "opt_out", label: "Opt-out" },
          ]}
          onChange={(consentFilter) => onChange({ consentFilter })}
        />
        <SelectField
          label="Status"
          value={form.statusFilter}
          options={[
            { value: "all", label: "All" },
            { value: "subscribed", label: "Subscribe" },
            { value: "unsubscribed", label: "Unsubscribe" },
          ]}
          onChange={(statusFilter) => onChange({ statusFilter })}
        />
      </section>
      <section className="editor-section">
        <h2>SMTP rotation</h2>
        <p className="field-note">Only verified accounts may send. Limits are never exceeded.</p>
        {props.accounts.length === 0 ? (
          <MissingSetup
            title="No sending accounts available"
            text="A campaign sends through verified SMTP accounts. Add one on the Accounts page and confirm the code it mails you."
            action="Add SMTP account"
            page="Accounts"
          />
        ) : (
          <ul className="rotation-list">
            {props.accounts.map((account) => (
              <RotationRow key={account.id} account={account} form={form} onChange={onChange} />
            ))}
          </ul>
        )}
      </section>
      <div className="delay-fields">
        <NumberField label="Min delay (s)" value={form.delayMin} onChange={(delayMin) => onChange({ delayMin })} />
        <NumberField label="Max delay (s)" value={form.delayMax} onChange={(delayMax) => onChange({ delayMax })} />
      </div>
      <label className="check-row">
        <input
          type="checkbox"
          checked={form.verifyBeforeSend}
          aria-labelledby={`${verifyBox}-label`}
          aria-describedby={`${verifyBox}-note`}
          onChange={(event) => onChange({ verifyBeforeSend: event.target.checked })}
        />
        <span>
          <span id={`${verifyBox}-label`}>Verify before sending</span>
          <small id={`${verifyBox}-note`} className="cell-sub">
            Syntax + MX check
          </small>
        </span>
      </label>
      {settings.unsubscribeMonitoringEnabled && (
        <label className="settings-switch">
          <span className="settings-switch-text">
            <span id={`${unsubscribeSwitch}-label`}>Unsubscribe for this campaign</span>
            <small id={`${unsubscribeSwitch}-note`}>
              Add the unsubscribe footer and detect STOP replies for this campaign.
            </small>
          </span>
          <input
            type="checkbox"
            role="switch"
            aria-labelledby={`${unsubscribeSwitch}-label`}
            aria-describedby={`${unsubscribeSwitch}-note`}
            className="switch-input"
            checked={form.unsubscribeEnabled}
            onChange={(event) => onChange({ unsubscribeEnabled: event.target.checked })}
          />
        </label>
      )}
      {props.error && (
        <div className="warning-box warning-box--error" role="alert">
          <span className="warning-mark" aria-hidden="true">
            !
          </span>
          <div>
            <strong>Campaign could not be saved</strong>
            <small>{props.error}</small>
          </div>
        </div>
      )}
      <button type="button" className="button primary save-campaign" disabled={props.saving} onClick={props.onSave}>
        {props.saving ? "Saving campaign…" : "Save campaign draft"}
      </button>
    </div>
  );
}
