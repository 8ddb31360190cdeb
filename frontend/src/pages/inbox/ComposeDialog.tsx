// One message through one verified sending account: a new one, or a reply whose address and subject come from
// the message replied to (nothing of it is quoted).
import { useEffect, useId, useRef, useState } from "react";
import { onTabListKeyDown, tabStop } from "../../components/tabKeys";
import { useAction } from "../../components/useAction";
import { MessageEditor, type MessageEditorHandle } from "../../components/editor/MessageEditor";
import { SelectField } from "../../components/SelectField";
import * as commands from "../../platform/commands";
import { translateText } from "../../platform/i18n";
import { Modal } from "../../platform/Modal";
import { useShell } from "../../platform/ShellContext";
import { UserText } from "../../components/UserText";
import type { Contact } from "../../platform/types";
import { readFileBase64 } from "../../platform/utilities";
import {
  accountLabel,
  attachmentRefusal,
  canSend,
  contactName,
  contactPlaceholders,
  defaultSignatureId,
  lookupDelayMs,
  lookupKey,
  lookupLimit,
  matchingContact,
  sendInput,
  sendingAccounts,
  signatureLabel,
  templateBody,
  templateLabel,
  type BodyTab,
  type ComposeForm,
} from "./composeModel";
import { formatSize, type ReplyDraft } from "./inboxModel";
import { Icon } from "../../components/Icon";
import { Field } from "../../platform/Field";

type Lookup = { state: "idle" } | { state: "checking" } | { state: "found"; contact: Contact } | { state: "missing" };

function ContactHint(props: { lookup: Lookup; onInsert: (key: string) => void }) {
  const { lookup } = props;
  if (lookup.state === "idle") return null;
  if (lookup.state === "checking")
    return (
      <div className="contact-hint" role="status">
        <span className="spinner" aria-hidden="true" /> Checking Contacts…
      </div>
    );
  if (lookup.state === "missing")
    return (
      <div className="contact-hint" role="status">
        <strong>Contact not found</strong>
        <small>Enter a recipient name to use name-based personalization.</small>
      </div>
    );
  const { contact } = lookup;
  return (
    <div className="contact-hint is-found" role="status">
      <strong>
        <span>Saved contact found</span> · <UserText value={contact.displayName.trim() || contact.email} />
      </strong>
      <small>Personalization variables will use this contact&apos;s saved values.</small>
      <span className="insert-buttons">
        {contactPlaceholders(contact).map((key) => (
          <button key={key} type="button" className="chip" data-i18n-skip="" onClick={() => props.onInsert(key)}>
            {`{{${key}}}`}
          </button>
        ))}
      </span>
    </div>
  );
}

function AttachmentZone(props: {
  attachments: ComposeForm["attachments"];
  onAdd: (files: File[]) => void;
  onRemove: (index: number) => void;
}) {
  const hintId = useId();
  const [over, setOver] = useState(false);
  return (
    <div className="field">
      <label
        className={over ? "drop-zone is-over" : "drop-zone"}
        onDragOver={(event) => {
          event.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(event) => {
          event.preventDefault();
          setOver(false);
          const files = [...event.dataTransfer.files];
          if (files.length > 0) props.onAdd(files);
        }}
      >
        <strong>Attach files</strong>
        <small id={hintId}>Drag and drop files here, or click to browse · 25 MB total</small>
        <input
          type="file"
          multiple
          className="visually-hidden"
          aria-describedby={hintId}
          onChange={(event) => {
            const files = [...(event.target.files ?? [])];
            event.target.value = "";
            if (files.length > 0) props.onAdd(files);
          }}
        />
      </label>
      {props.attachments.length > 0 && (
        <ul className="attachment-list">
          {props.attachments.map((file, index) => (
            <li key={`${file.filename}-${index}`}>
              <UserText value={file.filename} />
              <UserText className="small" value={formatSize(file.sizeBytes)} />
              <button
                type="button"
                className="icon-button"
                title="Remove attachment"
                aria-label="Remove attachment"
                onClick={() => props.onRemove(index)}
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

export function ComposeDialog(props: { reply: ReplyDraft | null; onClose: () => void; onSent: () => Promise<void> }) {
  const shell = useShell();
  const t = (text: string) => translateText(text, shell.language);
  const accounts = sendingAccounts(shell.data.smtpAccounts);
  const templates = shell.data.htmlTemplates;
  const signatures = shell.data.signatures;
  const [form, setForm] = useState<ComposeForm>(() => ({
    smtpAccountId: accounts[0]?.id ?? null,
    toEmail: props.reply?.toEmail ?? "",
    recipientName: props.reply?.recipientName ?? "",
    cc: "",
    bcc: "",
    subject: props.reply?.subject ?? "",
    html: "",
    signatureId: defaultSignatureId(signatures),
    attachments: [],
  }));
  const [tab, setTab] = useState<BodyTab>("rich");
  const [templateId, setTemplateId] = useState("");
  const [showCc, setShowCc] = useState(false);
  const [showBcc, setShowBcc] = useState(false);
  const [lookup, setLookup] = useState<Lookup>({ state: "idle" });
  const { busy: sending, run } = useAction();
  const editor = useRef<MessageEditorHandle>(null);
  // A name the user typed is never replaced; one filled from a saved contact goes when the address changes.
  const nameGiven = useRef((props.reply?.recipientName ?? "").trim() !== "");
  const autoName = useRef<string | null>(null);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  const patch = (change: Partial<ComposeForm>) => setForm((current) => ({ ...current, ...change }));

  useEffect(() => {
    const key = lookupKey(form.toEmail);
    if (!key.includes("@")) return;
    let current = true;
    const timer = window.setTimeout(() => {
      setLookup({ state: "checking" });
      commands.findContacts(key, lookupLimit).then(
        (contacts) => {
          if (!current) return;
          const contact = matchingContact(contacts, key);
          if (!contact) return setLookup({ state: "missing" });
          setLookup({ state: "found", contact });
          const name = contactName(contact);
          if (!nameGiven.current && name !== "") {
            autoName.current = name;
            setForm((f) => ({ ...f, recipientName: name }));
          }
        },
        () => {
          if (current) setLookup({ state: "idle" });
        },
      );
    }, lookupDelayMs);
    return () => {
      current = false;
      window.clearTimeout(timer);
    };
  }, [form.toEmail]);

  const changeTo = (toEmail: string) => {
    setLookup({ state: "idle" });
    const filled = autoName.current;
    autoName.current = null;
    setForm((f) => ({
      ...f,
      toEmail,
      recipientName: filled !== null && f.recipientName === filled ? "" : f.recipientName,
    }));
  };

  const changeName = (recipientName: string) => {
    nameGiven.current = recipientName.trim() !== "";
    autoName.current = null;
    patch({ recipientName });
  };

  const insertPlaceholder = (key: string) => {
    const text = `{{${key}}}`;
    if (tab === "rich" && editor.current) editor.current.insertText(text);
    else setForm((f) => ({ ...f, html: f.html + text }));
  };

  const chooseTemplate = (value: string) => {
    setTemplateId(value);
    const template = templates.find((item) => String(item.id) === value) ?? null;
    const body = templateBody(template);
    if (body.tab) setTab(body.tab);
    patch({ html: body.html });
  };

  const addFiles = async (files: File[]) => {
    const attached = form.attachments.reduce((sum, file) => sum + file.sizeBytes, 0);
    const refusal = attachmentRefusal(
      attached,
      files.map((file) => ({ name: file.name, size: file.size })),
    );
    if (refusal) {
      shell.showNotice(refusal, true);
      return;
    }
    try {
      const read = await Promise.all(
        files.map(async (file) => ({
          filename: file.name,
          contentType: file.type || "application/octet-stream",
          base64Data: await readFileBase64(file),
          sizeBytes: file.size,
        })),
      );
      if (mounted.current) setForm((f) => ({ ...f, attachments: [...f.attachments, ...read] }));
    } catch (error) {
      shell.showError(error);
    }
  };

  const send = async () => {
    if (!canSend(form, sending)) return;
    await run(async () => {
      await commands.sendIndividualEmail(sendInput(form));
      void shell.reloadSmtpAccounts();
      await props.onSent();
      props.onClose();
      return "Email sent successfully.";
    });
  };

  const count = form.attachments.length;
  return (
    <Modal
      title={props.reply ? t("Reply to message") : t("New message")}
      description={t("Send one email through a verified sending account.")}
      wide
      onClose={props.onClose}
      className="compose-modal"
    >
      {/* No form element: Enter in a field must never send the message. */}
      <div className="compose-form">
        {accounts.length > 0 ? (
          <SelectField
            label="From"
            value={String(form.smtpAccountId)}
            options={accounts.map((account) => ({
              value: String(account.id),
              label: accountLabel(account),
              userText: true,
            }))}
            onChange={(value) => patch({ smtpAccountId: Number(value) })}
          />
        ) : (
          <div className="warning-box" role="alert">
            <span className="warning-mark" aria-hidden="true">
              !
            </span>
            <div>
              <strong>No verified sending account</strong>
              <small>Verify an SMTP account before sending an individual email.</small>
            </div>
          </div>
        )}
        <div className="form-grid">
          <Field label="To">
            {(control) => (
              <input
                {...control}
                type="email"
                value={form.toEmail}
                onChange={(event) => changeTo(event.target.value)}
              />
            )}
          </Field>
          <Field label="Recipient name">
            {(control) => (
              <input
                {...control}
                value={form.recipientName}
                placeholder="Optional recipient name"
                onChange={(event) => changeName(event.target.value)}
              />
            )}
          </Field>
        </div>
        <ContactHint lookup={lookup} onInsert={insertPlaceholder} />
        <div className="compose-copies">
          <button type="button" className="chip" aria-pressed={showCc} onClick={() => setShowCc(!showCc)}>
            Cc
          </button>
          <button type="button" className="chip" aria-pressed={showBcc} onClick={() => setShowBcc(!showBcc)}>
            Bcc
          </button>
        </div>
        {showCc && (
          <Field label="Cc">
            {(control) => (
              <input
                {...control}
                value={form.cc}
                placeholder="Separate multiple addresses with commas"
                onChange={(event) => patch({ cc: event.target.value })}
              />
            )}
          </Field>
        )}
        {showBcc && (
          <Field label="Bcc">
            {(control) => (
              <input
                {...control}
                value={form.bcc}
                placeholder="Separate multiple addresses with commas"
                onChange={(event) => patch({ bcc: event.target.value })}
              />
            )}
          </Field>
        )}
        <Field label="Subject">
          {(control) => (
            <input
              {...control}
              value={form.subject}
              placeholder="Write a subject…"
              onChange={(event) => patch({ subject: event.target.value })}
            />
          )}
        </Field>
        <div className="form-grid">
          <SelectField
            label="Email template"
            value={templateId}
            options={[
              { value: "", label: "Blank message" },
              ...templates.map((template) => ({
                value: String(template.id),
                label: templateLabel(template, t),
                userText: true,
              })),
            ]}
            onChange={chooseTemplate}
          />
          <SelectField
            label="Email signature"
            value={form.signatureId === null ? "" : String(form.signatureId)}
            options={[
              { value: "", label: "No signature" },
              ...signatures.map((signature) => ({
                value: String(signature.id),
                label: signatureLabel(signature, t),
                userText: true,
              })),
            ]}
            onChange={(value) => patch({ signatureId: value === "" ? null : Number(value) })}
          />
        </div>
        <div className="page-tabs" role="tablist" aria-label="Message format" onKeyDown={onTabListKeyDown}>
          {(["rich", "html"] as const).map((value) => (
            <button
              key={value}
              type="button"
              role="tab"
              className={tab === value ? "page-tab is-active" : "page-tab"}
              aria-selected={tab === value}
              tabIndex={tabStop(tab === value)}
              onClick={() => setTab(value)}
            >
              {value === "rich" ? "Rich text" : "HTML"}
            </button>
          ))}
        </div>
        {tab === "rich" ? (
          <MessageEditor ref={editor} mode="html" hideSource value={form.html} onChange={(html) => patch({ html })} />
        ) : (
          <Field label="HTML" labelClassName="visually-hidden">
            {(control) => (
              <textarea
                {...control}
                className="editor-source compose-source"
                spellCheck={false}
                value={form.html}
                onChange={(event) => patch({ html: event.target.value })}
              />
            )}
          </Field>
        )}
        <AttachmentZone
          attachments={form.attachments}
          onAdd={(files) => void addFiles(files)}
          onRemove={(index) => patch({ attachments: form.attachments.filter((_, i) => i !== index) })}
        />
        <div className="modal-actions compose-footer">
          <span className="compose-count">
            <UserText value={count} /> <span>{count === 1 ? "attachment" : "attachments"}</span>
          </span>
          <button type="button" className="button secondary" onClick={props.onClose}>
            Cancel
          </button>
          <button
            type="button"
            className="button primary"
            disabled={!canSend(form, sending)}
            onClick={() => void send()}
          >
            {sending ? (
              <>
                <span className="spinner" aria-hidden="true" />
                Sending…
              </>
            ) : (
              "Send message"
            )}
          </button>
        </div>
      </div>
    </Modal>
  );
}
