// The Email Template page: the saved templates in a rail, and the workspace that writes one template at a time,
// as an HTML email (layout editor, visual editor or preview) or as plain text.
import { useEffect, useId, useRef, useState } from "react";
import { onTabListKeyDown, tabStop } from "../../components/tabKeys";
import { useAction } from "../../components/useAction";
import { AiEmailDialog, type AiEmailRequest } from "../../components/ai/AiEmailDialog";
import { sanitizeHtml } from "../../components/editor/editorHtml";
import { MessageEditor, type MessageEditorHandle } from "../../components/editor/MessageEditor";
import * as commands from "../../platform/commands";
import { Icon } from "../../components/Icon";
import { translateText } from "../../platform/i18n";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { HtmlTemplate } from "../../platform/types";
import { personalizationKeys, readTimestamp } from "../../platform/utilities";
import { LayoutEditor } from "./LayoutEditor";
import {
  canSave,
  draftOf,
  exportExtension,
  exportFileName,
  newDraft,
  saveInput,
  templateFormat,
  uploadedDraft,
  visibleTemplates,
  type EditorTab,
  type FormatFilter,
  type TemplateDraft,
  type TemplateFormat,
} from "./templateModel";
import { FileButton } from "../../components/FileButton";
import "./TemplatesPage.css";

const tabs: { id: EditorTab; label: string }[] = [
  { id: "layout", label: "Layout editor" },
  { id: "visual", label: "Visual & HTML" },
  { id: "preview", label: "Preview" },
];

function TemplateRail(props: {
  templates: HtmlTemplate[];
  selectedId: number | null;
  language: string;
  onNew: () => void;
  onChoose: (template: HtmlTemplate) => void;
}) {
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<FormatFilter>("");
  const shown = visibleTemplates(props.templates, search, filter);
  return (
    <aside className="template-rail" aria-label="Email Template">
      <div className="list-rail-head">
        <div>
          <h2>Email Template</h2>
          <p>Reusable HTML and plain-text messages</p>
        </div>
        <button
          type="button"
          className="icon-button"
          title="New email template"
          aria-label="New email template"
          onClick={props.onNew}
        >
          <span aria-hidden="true">+</span>
        </button>
      </div>
      <div className="template-rail-filters">
        <input
          type="search"
          aria-label="Search template name"
          placeholder="Search template name"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <select
          aria-label="Filter by template type"
          value={filter}
          onChange={(event) => setFilter(event.target.value as FormatFilter)}
        >
          <option value="">All template types</option>
          <option value="html">HTML</option>
          <option value="plain">Plain text</option>
        </select>
      </div>
      {shown.length === 0 ? (
        <p className="field-note">No templates match these filters.</p>
      ) : (
        <ul className="template-entries">
          {shown.map((template) => {
            const active = template.id === props.selectedId;
            return (
              <li key={template.id}>
                <button
                  type="button"
                  className={`template-entry${active ? " is-active" : ""}`}
                  aria-current={active ? "true" : undefined}
                  onClick={() => props.onChoose(template)}
                >
                  <UserText className="template-entry-name" value={template.name} />
                  <small>
                    <span>{templateFormat(template) === "plain" ? "Plain text" : "HTML"}</span>
                    <span aria-hidden="true">{" · "}</span>
                    <span>{`Updated ${readTimestamp(template.updatedAt).toLocaleDateString(props.language)}`}</span>
                  </small>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </aside>
  );
}

function VariableButtons(props: { keys: string[]; insert: (text: string) => void }) {
  // Pressing a button must not take the caret out of the editor it inserts into.
  const keep = (event: React.MouseEvent) => event.preventDefault();
  return (
    <div className="insert-group">
      <span className="insert-label">Supported variables · click to insert</span>
      <div className="insert-buttons" data-i18n-skip="">
        {props.keys.map((key) => (
          <button
            key={key}
            type="button"
            className="chip"
            onMouseDown={keep}
            onClick={() => props.insert(`{{${key}}}`)}
          >
            {`{{${key}}}`}
          </button>
        ))}
      </div>
    </div>
  );
}

export function TemplatesPage() {
  const shell = useShell();
  const templates = shell.data.htmlTemplates;
  const [draft, setDraft] = useState<TemplateDraft>(newDraft);
  const { busy: saving, run } = useAction();
  const [aiRequest, setAiRequest] = useState<AiEmailRequest | null>(null);
  const editor = useRef<MessageEditorHandle>(null);
  const pendingInsert = useRef<string | null>(null);
  const nameId = useId();
  const typeId = useId();
  const change = (patch: Partial<TemplateDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const html = draft.format === "html";
  const aiConfigured = shell.data.settings.aiApiKeyConfigured;
  const keys = personalizationKeys(
    shell.data.customFields as { key?: unknown; archived?: unknown }[],
    shell.contacts as { customFields?: unknown }[],
  );

  // The header's "New template" starts over, as does every visit of the page.
  const newRequests = shell.counters.newTemplate;
  useEffect(() => setDraft(newDraft()), [newRequests]);

  // A variable chosen outside the visual tab waits until the visual editor is there to take it.
  useEffect(() => {
    const text = pendingInsert.current;
    if (text === null || !editor.current) return;
    pendingInsert.current = null;
    editor.current.insertText(text);
  }, [draft.tab]);

  const insertVariable = (text: string) => {
    if (html && draft.tab !== "visual") {
      pendingInsert.current = text;
      change({ tab: "visual" });
      return;
    }
    editor.current?.insertText(text);
  };

  const save = async () => {
    await run(async () => {
      const saved = await commands.saveHtmlTemplate(saveInput(draft));
      change({ id: saved.id });
      await shell.reloadHtmlTemplates();
    });
  };

  const exportTemplate = async (id: number) => {
    try {
      const extension = exportExtension(draft.format);
      const path = await commands.chooseSaveDestination(exportFileName(draft.name, draft.format), extension);
      if (path === null) return;
      await commands.exportHtmlTemplate(id, path);
    } catch (error) {
      shell.showError(error);
    }
  };

  const remove = async (id: number) => {
    try {
      const question = translateText(`Delete email template “${draft.name}”?`, shell.language);
      if (!(await commands.confirmMessage(question))) return;
      await commands.deleteHtmlTemplate(id);
      setDraft(newDraft());
      await shell.reloadHtmlTemplates();
    } catch (error) {
      shell.showError(error);
    }
  };

  const upload = async (file: File) => {
    try {
      setDraft(uploadedDraft(file.name, await file.text()));
    } catch (error) {
      shell.showError(error);
    }
  };

  const changeFormat = (format: TemplateFormat) => change({ format, tab: format === "html" ? "layout" : "visual" });

  const saveLabel = saving ? "Saving…" : draft.id === null ? "Save template" : "Update template";

  return (
    <div className="templates-page">
      <TemplateRail
        templates={templates}
        selectedId={draft.id}
        language={shell.language}
        onNew={() => setDraft(newDraft())}
        onChoose={(template) => setDraft(draftOf(template))}
      />
      <section className="panel template-workspace" aria-labelledby={`${nameId}-heading`}>
        <div className="panel-header template-workspace-head">
          <div>
            <h2 id={`${nameId}-heading`}>{draft.id === null ? "Create email template" : "Edit email template"}</h2>
            <p>Create reusable HTML or plain-text content with personalization.</p>
          </div>
          <div className="panel-actions">
            <button
              type="button"
              className="button secondary"
              disabled={!aiConfigured}
              title={aiConfigured ? "Create or modify this email with AI" : "Configure an AI API key in Settings"}
              onClick={() => setAiRequest({ format: draft.format, body: html ? draft.htmlBody : draft.textBody })}
            >
              <Icon name="sparkle" /> {html ? "Design with AI" : "Write with AI"}
            </button>
            <FileButton accept=".html,.htm,text/html" onFiles={([file]) => void upload(file)}>
              <Icon name="upload" /> Upload HTML
            </FileButton>
            {draft.id !== null && (
              <>
                <button
                  type="button"
                  className="button secondary"
                  onClick={() => void exportTemplate(draft.id as number)}
                >
                  {html ? "Export HTML" : "Export TXT"}
                </button>
                <button
                  type="button"
                  className="icon-button danger"
                  title="Delete template"
                  aria-label="Delete template"
                  onClick={() => void remove(draft.id as number)}
                >
                  <Icon name="trash" />
                </button>
              </>
            )}
          </div>
        </div>
        <div className="form-grid template-fields">
          <div className="field">
            <label htmlFor={nameId}>Template name</label>
            <input
              id={nameId}
              type="text"
              placeholder="Product announcement"
              value={draft.name}
              onChange={(event) => change({ name: event.target.value })}
            />
          </div>
          <div className="field">
            <label htmlFor={typeId}>Template type</label>
            <select
              id={typeId}
              value={draft.format}
              onChange={(event) => changeFormat(event.target.value as TemplateFormat)}
            >
              <option value="html">HTML email</option>
              <option value="plain">Plain-text email</option>
            </select>
          </div>
        </div>
        {html ? (
          <>
            <div className="page-tabs" role="tablist" aria-label="Template editor mode" onKeyDown={onTabListKeyDown}>
              {tabs.map((tab) => (
                <button
                  key={tab.id}
                  type="button"
                  role="tab"
                  aria-selected={draft.tab === tab.id}
                  tabIndex={tabStop(draft.tab === tab.id)}
                  className={`page-tab${draft.tab === tab.id ? " is-active" : ""}`}
                  onClick={() => change({ tab: tab.id })}
                >
                  {tab.label}
                </button>
              ))}
            </div>
            <div role="tabpanel" aria-label={tabs.find((tab) => tab.id === draft.tab)?.label}>
              <LayoutEditor
                value={draft.htmlBody}
                hidden={draft.tab !== "layout"}
                onChange={(htmlBody) => change({ htmlBody })}
              />
              {draft.tab === "visual" && (
                <MessageEditor
                  ref={editor}
                  mode="html"
                  value={draft.htmlBody}
                  onChange={(htmlBody) => change({ htmlBody })}
                />
              )}
              {draft.tab === "preview" && (
                // An empty sandbox: the template's own scripts, forms and links never run or navigate.
                <iframe className="template-preview" title="HTML template preview" sandbox="" srcDoc={draft.htmlBody} />
              )}
            </div>
          </>
        ) : (
          <MessageEditor
            ref={editor}
            mode="plain"
            value={draft.textBody}
            onChange={(textBody) => change({ textBody })}
          />
        )}
        <VariableButtons keys={keys} insert={insertVariable} />
        <div className="template-save">
          <button
            type="button"
            className="button primary"
            disabled={saving || !canSave(draft)}
            onClick={() => void save()}
          >
            {saveLabel}
          </button>
        </div>
      </section>
      {aiRequest && (
        <AiEmailDialog
          request={aiRequest}
          onClose={() => setAiRequest(null)}
          onWritten={(text) => {
            // Written HTML is outside HTML, cleaned as an uploaded file is before it reaches the editor.
            change(aiRequest.format === "html" ? { htmlBody: sanitizeHtml(text), tab: "preview" } : { textBody: text });
            setAiRequest(null);
          }}
        />
      )}
    </div>
  );
}
