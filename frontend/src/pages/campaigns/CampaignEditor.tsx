// The campaign editor: a wide dialog that composes a new campaign or changes a draft and saves it. The main
// column holds the content, the side column who receives it and through which accounts.
import { useEffect, useId, useRef, useState } from "react";
import { onTabListKeyDown, tabStop } from "../../components/tabKeys";
import { AiEmailDialog, type AiEmailRequest } from "../../components/ai/AiEmailDialog";
import { sanitizeHtml } from "../../components/editor/editorHtml";
import { MessageEditor, type MessageEditorHandle } from "../../components/editor/MessageEditor";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import { useAction } from "../../components/useAction";
import type { Campaign, EmailList, EmailSignature, SpintaxPreset } from "../../platform/types";
import { errorText, personalizationKeys } from "../../platform/utilities";
import {
  formProblem,
  initialForm,
  saveInput,
  toggleList,
  withNewAccounts,
  withUploadedHtml,
  type CampaignForm,
  type EditorTab,
} from "./campaignForm";
import { AttachmentsField, SideColumn, TemplateTab, TemplateRow } from "./CampaignEditorParts";
import { FileButton } from "../../components/FileButton";
import { Icon } from "../../components/Icon";
import { MissingSetup } from "./MissingSetup";

const tabs: { id: EditorTab; label: string }[] = [
  { id: "plain", label: "Plain-text message" },
  { id: "html", label: "HTML message" },
  { id: "template", label: "Email template" },
];

function ListChoice(props: { lists: EmailList[]; selected: number[]; onChange: (ids: number[]) => void }) {
  return (
    <fieldset className="editor-lists">
      <legend>
        Email lists <small>{`${props.selected.length} selected`}</small>
      </legend>
      {props.lists.length === 0 && (
        <MissingSetup
          title="No email lists available."
          text="A campaign goes to the contacts of its email lists. Create a list on the Contacts page, then add contacts to it."
          action="Create list"
          page="Contacts"
        />
      )}
      {props.lists.map((list) => {
        const on = props.selected.includes(list.id);
        return (
          <label key={list.id} className={`list-choice${on ? " is-selected" : ""}`}>
            <input
              type="checkbox"
              checked={on}
              onChange={(event) => props.onChange(toggleList(props.selected, list.id, event.target.checked))}
            />
            <UserText value={list.name} />
            <small data-i18n-skip="">{list.activeCount.toLocaleString()}</small>
            {on && (
              <span className="list-check" aria-hidden="true">
                <Icon name="check" />
              </span>
            )}
          </label>
        );
      })}
    </fieldset>
  );
}

function AiRow(props: { format: "html" | "plain"; onOpen: () => void }) {
  const { settings } = useShell().data;
  const configured = settings.aiApiKeyConfigured;
  return (
    <div className="ai-row">
      <Icon name="sparkle" />
      <div>
        <strong>AI email designer</strong>
        {configured ? (
          <small data-i18n-skip="">{`${settings.aiProvider} · ${settings.aiModel}`}</small>
        ) : (
          <small>Configure an AI provider in Settings</small>
        )}
      </div>
      <button type="button" className="button secondary" disabled={!configured} onClick={props.onOpen}>
        <Icon name="sparkle" /> {props.format === "plain" ? "Write with AI" : "Design with AI"}
      </button>
    </div>
  );
}

function InsertButtons(props: { keys: string[]; presets: SpintaxPreset[]; insert: (text: string) => void }) {
  const keep = (event: React.MouseEvent) => event.preventDefault();
  return (
    <>
      <div className="insert-group">
        <span className="insert-label">Personalization · click to insert</span>
        <div className="insert-buttons" data-i18n-skip="">
          {[...props.keys.map((key) => `{{${key}}}`), "{option A|option B}"].map((text) => (
            <button key={text} type="button" className="chip" onMouseDown={keep} onClick={() => props.insert(text)}>
              {text}
            </button>
          ))}
        </div>
      </div>
      {props.presets.length > 0 && (
        <div className="insert-group">
          <span className="insert-label">Spintax presets</span>
          <div className="insert-buttons" data-i18n-skip="">
            {props.presets.map((preset) => (
              <button
                key={preset.id}
                type="button"
                className="chip"
                title={preset.content}
                onMouseDown={keep}
                onClick={() => props.insert(preset.content)}
              >
                {preset.name}
              </button>
            ))}
          </div>
        </div>
      )}
    </>
  );
}

export function CampaignEditor(props: {
  campaign: Campaign | null;
  onClose: () => void;
  onSaved: (campaign: Campaign) => void;
}) {
  const shell = useShell();
  const { settings } = shell.data;
  const lists = shell.data.emailLists;
  const signatures = shell.data.signatures;
  const accounts = shell.data.smtpAccounts;
  const presets = shell.data.spintaxPresets;
  const [templates, setTemplates] = useState(() => shell.data.htmlTemplates);
  const [form, setForm] = useState(() => initialForm(props.campaign, { settings, lists, signatures, accounts }));
  const [error, setError] = useState("");
  const { busy: saving, run } = useAction();
  const [aiRequest, setAiRequest] = useState<AiEmailRequest | null>(null);
  const editor = useRef<MessageEditorHandle>(null);
  const nameId = useId();
  const subjectId = useId();
  const isNew = props.campaign === null;
  const change = (patch: Partial<CampaignForm>) => setForm((current) => ({ ...current, ...patch }));

  useEffect(() => {
    if (!isNew) return;
    setForm((current) => {
      const rotation = withNewAccounts(current.rotation, accounts);
      return rotation === current.rotation ? current : { ...current, rotation };
    });
  }, [isNew, accounts]);

  const mode = form.tab === "template" ? form.messageFormat : form.tab;
  const body = mode === "html" ? form.htmlBody : form.textBody;
  const setBody = (value: string) => change(mode === "html" ? { htmlBody: value } : { textBody: value });
  const keys = personalizationKeys(
    shell.data.customFields as { key?: unknown; archived?: unknown }[],
    shell.contacts as { customFields?: unknown }[],
  );

  const reloadTemplates = async () => {
    setTemplates(await commands.listHtmlTemplates());
  };

  const uploadHtml = async (file: File) => {
    try {
      const text = await file.text();
      setForm((current) => withUploadedHtml(current, file.name, text));
    } catch (failure) {
      shell.showError(failure);
    }
  };

  const save = async () => {
    const problem = formProblem(form, accounts);
    if (problem) {
      setError(problem);
      return;
    }
    setError("");
    // A refusal stays beside the save button, where the user corrects the form.
    await run(
      async () => props.onSaved(await commands.saveCampaign(saveInput(form, props.campaign?.id ?? null, accounts))),
      {
        onError: (failure) => setError(errorText(failure)),
        errorNotice: false,
      },
    );
  };

  const messageEditor = (
    <MessageEditor key={`${form.tab}-${mode}`} ref={editor} mode={mode} value={body} onChange={setBody} />
  );

  return (
    <Modal
      title={isNew ? "Build a campaign" : "Edit campaign"}
      description="Compose, personalize, select audiences and rotation accounts, then save a durable draft."
      wide
      className="campaign-editor-modal"
      onClose={props.onClose}
      closeDisabled={saving}
    >
      <div className="campaign-editor">
        <div className="campaign-editor-main">
          <div className="field">
            <label htmlFor={nameId}>Campaign name</label>
            <input
              id={nameId}
              type="text"
              placeholder="July product update"
              value={form.name}
              onChange={(event) => change({ name: event.target.value })}
            />
          </div>
          <ListChoice lists={lists} selected={form.listIds} onChange={(listIds) => change({ listIds })} />
          <div className="field">
            <label htmlFor={subjectId}>Subject</label>
            <input
              id={subjectId}
              type="text"
              value={form.subject}
              onChange={(event) => change({ subject: event.target.value })}
            />
          </div>
          <div className="page-tabs" role="tablist" aria-label="Message format" onKeyDown={onTabListKeyDown}>
            {tabs.map((tab) => (
              <button
                key={tab.id}
                type="button"
                role="tab"
                aria-selected={form.tab === tab.id}
                tabIndex={tabStop(form.tab === tab.id)}
                className={`page-tab${form.tab === tab.id ? " is-active" : ""}`}
                onClick={() => change(tab.id === "template" ? { tab: tab.id } : { tab: tab.id, messageFormat: tab.id })}
              >
                {tab.label}
              </button>
            ))}
          </div>
          <div role="tabpanel" aria-label={tabs.find((tab) => tab.id === form.tab)?.label}>
            {form.tab !== "template" && (
              <AiRow format={form.tab} onOpen={() => setAiRequest({ format: form.tab as "html" | "plain", body })} />
            )}
            {form.tab === "template" && (
              <TemplateTab
                form={form}
                templates={templates}
                onChoose={(next) => setForm(next)}
                editor={messageEditor}
              />
            )}
            {form.tab === "html" && (
              <>
                <FileButton accept=".html,.htm,text/html" onFiles={([file]) => void uploadHtml(file)}>
                  Upload HTML
                </FileButton>
                {messageEditor}
                <TemplateRow form={form} onChange={change} onSaved={reloadTemplates} />
              </>
            )}
            {form.tab === "plain" && messageEditor}
          </div>
          <SignatureChoice
            signatures={signatures}
            value={form.signatureId}
            onChange={(signatureId) => change({ signatureId })}
          />
          <AttachmentsField
            stored={props.campaign?.attachments ?? []}
            added={form.attachments}
            onChange={(attachments) => change({ attachments })}
          />
          <InsertButtons keys={keys} presets={presets} insert={(text) => editor.current?.insertText(text)} />
        </div>
        <SideColumn
          form={form}
          accounts={accounts}
          error={error}
          saving={saving}
          onChange={change}
          onSave={() => void save()}
        />
      </div>
      {aiRequest && (
        <AiEmailDialog
          request={aiRequest}
          onClose={() => setAiRequest(null)}
          onWritten={(text) => {
            change(
              aiRequest.format === "html"
                ? { htmlBody: sanitizeHtml(text), tab: "html" }
                : { textBody: text, tab: "plain" },
            );
            setAiRequest(null);
          }}
        />
      )}
    </Modal>
  );
}

function SignatureChoice(props: {
  signatures: EmailSignature[];
  value: number | null;
  onChange: (id: number | null) => void;
}) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>Email signature</label>
      <select
        id={id}
        value={props.value === null ? "" : String(props.value)}
        onChange={(event) => props.onChange(event.target.value === "" ? null : Number(event.target.value))}
      >
        <option value="">No signature</option>
        {props.signatures.map((signature) =>
          signature.isDefault ? (
            <option key={signature.id} value={signature.id}>{`${signature.name} · Default`}</option>
          ) : (
            <option key={signature.id} value={signature.id} data-i18n-skip="">
              {signature.name}
            </option>
          ),
        )}
      </select>
    </div>
  );
}
