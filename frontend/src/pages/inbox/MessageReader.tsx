// The selected message: its header, the mark and move actions, the body and the attachments.
import { useMemo } from "react";
import { translateText } from "../../platform/i18n";
import { UserText } from "../../components/UserText";
import type { IncomingAttachment, IncomingEmail } from "../../platform/types";
import { attachmentReady, formatSize, fullTime, initials, isSent, replyDraft } from "./inboxModel";
import { cleanMessageHtml, messageDocument } from "./messageHtml";
import { StarButton } from "./StarButton";
import { Icon } from "../../components/Icon";

export type ReaderAction = "pin" | "unread" | "important" | "spam" | "trash" | "block";

// The message's own HTML, cleaned, in a frame that runs no script and has an opaque origin of its own: nothing
// in it can reach the program's commands or the page around it. Its links cannot be followed from inside the
// frame, so the web addresses are offered below it, each through the external address dialog.
function MessageFrame(props: {
  message: IncomingEmail;
  inlineImages: Map<string, string>;
  language: string;
  onLink: (address: string) => void;
}) {
  const clean = useMemo(
    () => cleanMessageHtml(props.message.htmlBody, props.inlineImages),
    [props.message.htmlBody, props.inlineImages],
  );
  const frameDocument = useMemo(() => messageDocument(clean), [clean]);
  const title = [translateText("HTML message", props.language), props.message.subject.trim()]
    .filter((part) => part !== "")
    .join(" · ");
  return (
    <>
      {/* A frame whose document is replaced while its first one still loads can keep showing the first (Chromium
          does when the stored pictures arrive just after the text): each document gets a frame of its own. */}
      <iframe
        key={frameDocument}
        className="message-frame"
        sandbox=""
        referrerPolicy="no-referrer"
        title={title}
        data-i18n-skip=""
        srcDoc={frameDocument}
      />
      {clean.links.length > 0 && (
        <details className="message-links">
          <summary>{`Links in this message (${clean.links.length})`}</summary>
          <ul>
            {clean.links.map((address) => (
              <li key={address}>
                <button type="button" className="text-button" onClick={() => props.onLink(address)}>
                  <UserText value={address} />
                </button>
              </li>
            ))}
          </ul>
        </details>
      )}
    </>
  );
}

function MessageBody(props: {
  message: IncomingEmail;
  inlineImages: Map<string, string>;
  language: string;
  onLink: (address: string) => void;
}) {
  const { message } = props;
  if (message.htmlBody.trim() !== "") return <MessageFrame {...props} />;
  const text = [message.textBody, message.snippet].find((value) => value.trim() !== "");
  if (text === undefined) return <pre className="message-text">This message has no readable text body.</pre>;
  return (
    <pre className="message-text">
      <UserText value={text} />
    </pre>
  );
}

function AttachmentRow(props: { attachment: IncomingAttachment; onView: () => void; onDownload: () => void }) {
  const { attachment } = props;
  const ready = attachmentReady(attachment);
  const unavailable = ready ? undefined : "Attachment unavailable";
  return (
    <li className="attachment-row">
      <span className="attachment-text">
        <UserText className="strong" value={attachment.filename} />
        <UserText className="small" value={`${attachment.contentType} · ${formatSize(attachment.sizeBytes)}`} />
        {!ready && <small className="attachment-note">Refresh the account to download this attachment.</small>}
      </span>
      <span className="row-actions">
        <button type="button" className="button secondary" disabled={!ready} title={unavailable} onClick={props.onView}>
          View attachment
        </button>
        <button
          type="button"
          className="button secondary"
          disabled={!ready}
          title={unavailable}
          onClick={props.onDownload}
        >
          Download attachment
        </button>
      </span>
    </li>
  );
}

export function ReaderPlaceholder() {
  return (
    <div className="reader-empty">
      <strong>Select an email to read</strong>
      <p>Choose a message from the inbox list.</p>
    </div>
  );
}

export function MessageReader(props: {
  message: IncomingEmail;
  inlineImages: Map<string, string>;
  missingImages: string[];
  language: string;
  busy: boolean;
  onBack: () => void;
  onStar: () => void;
  onReply: () => void;
  onCompose: () => void;
  onAction: (action: ReaderAction) => void;
  onView: (attachment: IncomingAttachment) => void;
  onDownload: (attachment: IncomingAttachment) => void;
  onLink: (address: string) => void;
}) {
  const { message } = props;
  const sent = isSent(message);
  const folder = message.localFolder;
  const canReply = replyDraft(message).toEmail !== "";
  const action = (name: ReaderAction, label: string) => (
    <button type="button" className="button secondary" disabled={props.busy} onClick={() => props.onAction(name)}>
      {label}
    </button>
  );
  const count = message.attachments.length;
  return (
    <article className="reader" aria-labelledby="reader-subject">
      <button type="button" className="text-button reader-back" onClick={props.onBack}>
        <Icon name="arrowLeft" /> Back to inbox
      </button>
      <header className="reader-head">
        <div className="reader-title">
          <UserText className="small" value={message.accountName} />
          <h2 id="reader-subject">
            {message.subject.trim() === "" ? <span>No subject</span> : <UserText value={message.subject} />}
          </h2>
        </div>
        <StarButton isStarred={message.isStarred} onStar={props.onStar} />
      </header>
      <div className="reader-people">
        <UserText className="avatar" value={initials(message.senderName, message.senderEmail)} />
        <div className="reader-sender">
          <UserText className="strong" value={message.senderName.trim() || message.senderEmail} />
          <UserText className="small" value={message.senderEmail} />
          <UserText className="small" value={fullTime(message.receivedAt, props.language)} />
        </div>
      </div>
      <dl className="reader-lines">
        <div>
          <dt>To:</dt>
          <dd>
            <UserText value={message.toLine.trim() || message.accountEmail} />
          </dd>
        </div>
        {message.ccLine.trim() !== "" && (
          <div>
            <dt>Cc:</dt>
            <dd>
              <UserText value={message.ccLine} />
            </dd>
          </div>
        )}
        <div>
          <dt>{sent ? "Sent from" : "Received by"}</dt>
          <dd>
            <UserText value={message.accountEmail} />
          </dd>
        </div>
      </dl>
      <div className="reader-buttons">
        <button type="button" className="button primary" disabled={!canReply} onClick={props.onReply}>
          Reply
        </button>
        <button type="button" className="button secondary" onClick={props.onCompose}>
          New message
        </button>
      </div>
      <div className="reader-toolbar" role="toolbar" aria-label="Message actions">
        {action("pin", message.isPinned ? "Unpin from top" : "Pin to top")}
        {action("unread", "Mark unread")}
        {action("important", message.isImportant ? "Remove from Important" : "Mark as important")}
        {!["sent", "drafts", "spam", "trash"].includes(folder) && action("spam", "Move to Spam")}
        {folder !== "trash" && action("trash", "Delete")}
        {!["sent", "drafts"].includes(folder) && action("block", "Block sender")}
      </div>
      <div className="reader-body">
        <MessageBody
          message={message}
          inlineImages={props.inlineImages}
          language={props.language}
          onLink={props.onLink}
        />
        {props.missingImages.length > 0 && (
          <p className="small reader-missing-images" role="status">
            <span>Pictures that could not be read:</span> <UserText value={props.missingImages.join(", ")} />
          </p>
        )}
      </div>
      {count > 0 && (
        <section className="reader-attachments" aria-labelledby="reader-attachments-heading">
          <h3 id="reader-attachments-heading">
            <UserText value={count} /> <span>attachments</span>
          </h3>
          <ul>
            {message.attachments.map((attachment, index) => (
              <AttachmentRow
                key={`${attachment.id ?? "none"}-${index}`}
                attachment={attachment}
                onView={() => props.onView(attachment)}
                onDownload={() => props.onDownload(attachment)}
              />
            ))}
          </ul>
        </section>
      )}
    </article>
  );
}
