// A stored attachment shown inside the program: pictures, PDF documents and text; anything else is offered for
// download only.
import { useEffect, useRef, useState } from "react";
import * as commands from "../../platform/commands";
import { Modal } from "../../platform/Modal";
import { UserText } from "../../components/UserText";
import type { IncomingAttachment } from "../../platform/types";
import { base64Bytes, formatSize, previewKind } from "./inboxModel";

type Preview =
  | { state: "loading" }
  | { state: "image"; address: string }
  | { state: "pdf"; address: string }
  | { state: "text"; text: string }
  | { state: "failed" }
  | { state: "none" };

function NoPreview() {
  return (
    <div className="empty-state">
      <strong>Preview is not available for this file type.</strong>
      <p>Download the attachment to open it with an application on your computer.</p>
    </div>
  );
}

export function AttachmentDialog(props: {
  attachment: IncomingAttachment;
  onClose: () => void;
  onDownload: () => void;
  onError: (error: unknown) => void;
}) {
  const { attachment, onClose } = props;
  // The fetch belongs to the attachment alone; new callbacks from the page do not start it again.
  const handlers = useRef(props);
  handlers.current = props;
  const kind = previewKind(attachment.contentType);
  const [preview, setPreview] = useState<Preview>(kind === "none" ? { state: "none" } : { state: "loading" });

  useEffect(() => {
    if (kind === "none" || attachment.id === null) return;
    let current = true;
    let objectAddress: string | null = null;
    commands.getIncomingAttachmentContent(attachment.id).then(
      (content) => {
        if (!current) return;
        if (content.base64Data === "") return setPreview({ state: "none" });
        if (kind === "image")
          return setPreview({ state: "image", address: `data:${content.contentType};base64,${content.base64Data}` });
        try {
          const bytes = base64Bytes(content.base64Data);
          if (kind === "pdf") {
            // Typed as PDF, the bytes can only ever reach the PDF viewer, never be read as a page.
            objectAddress = URL.createObjectURL(new Blob([bytes as BlobPart], { type: "application/pdf" }));
            setPreview({ state: "pdf", address: objectAddress });
          } else {
            const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
            setPreview(text === "" ? { state: "none" } : { state: "text", text });
          }
        } catch {
          setPreview({ state: "failed" });
        }
      },
      (error: unknown) => {
        if (!current) return;
        handlers.current.onClose();
        handlers.current.onError(error);
      },
    );
    return () => {
      current = false;
      if (objectAddress) URL.revokeObjectURL(objectAddress);
    };
  }, [attachment.id, kind]);

  let body;
  if (preview.state === "loading")
    body = (
      <div className="loading-state">
        <span className="spinner" aria-hidden="true" /> Loading attachment…
      </div>
    );
  else if (preview.state === "image")
    body = <img className="attachment-image" src={preview.address} alt={attachment.filename} data-i18n-skip="" />;
  else if (preview.state === "pdf")
    body = <iframe className="attachment-pdf" src={preview.address} title={attachment.filename} data-i18n-skip="" />;
  else if (preview.state === "text")
    body = (
      <pre className="attachment-text-preview">
        <UserText value={preview.text} />
      </pre>
    );
  else if (preview.state === "failed") body = <p className="form-note">Unable to preview this attachment.</p>;
  else body = <NoPreview />;

  return (
    <Modal title={attachment.filename} wide onClose={onClose} className="attachment-modal">
      <p className="modal-description">
        <UserText value={`${attachment.contentType} · ${formatSize(attachment.sizeBytes)}`} />
      </p>
      <div className="attachment-preview">{body}</div>
      <div className="modal-actions">
        <button type="button" className="button secondary" onClick={onClose}>
          Close
        </button>
        <button type="button" className="button primary" onClick={props.onDownload}>
          Download
        </button>
      </div>
    </Modal>
  );
}
