// The Inbox page: folders and receive accounts, the messages of the chosen view, and the reader, over the local
// inbox. It synchronises the mailboxes on request and quietly every ten seconds while it is shown.
import { useCallback, useEffect, useRef, useState } from "react";
import { useAction } from "../../components/useAction";
import * as commands from "../../platform/commands";
import { useShell } from "../../platform/ShellContext";
import type { ImapAccount, IncomingAttachment, IncomingEmail, InboxFolderCounts } from "../../platform/types";
import { AttachmentDialog } from "./AttachmentDialog";
import { ComposeDialog } from "./ComposeDialog";
import { AccountRail, FolderRail } from "./FolderRail";
import {
  attachmentReady,
  contentIdKey,
  downloadExtension,
  downloadName,
  folderLabel,
  inlineImageAttachments,
  keptSelection,
  replyDraft,
  zeroCounts,
  type InboxView,
  type ReplyDraft,
} from "./inboxModel";
import { MessageList, type MessageFilter } from "./MessageList";
import { MessageReader, ReaderPlaceholder, type ReaderAction } from "./MessageReader";
import "./InboxPage.css";

export const silentSyncPeriodMs = 10_000;
const notStored = "This attachment is not stored locally. Refresh the account and try again.";

// Applies one mark or move action and answers its notice.
async function applyAction(message: IncomingEmail, action: ReaderAction): Promise<string> {
  if (action === "block") {
    await commands.blockInboxSender(message.senderEmail);
    return "Sender blocked and existing messages moved to Spam.";
  }
  if (action === "pin") {
    await commands.updateIncomingEmail({ emailId: message.id, isPinned: !message.isPinned });
    return message.isPinned ? "Message unpinned." : "Message pinned to top.";
  }
  if (action === "unread") {
    await commands.updateIncomingEmail({ emailId: message.id, isRead: false });
    return "Message marked as unread.";
  }
  if (action === "important") {
    await commands.updateIncomingEmail({ emailId: message.id, isImportant: !message.isImportant });
    return message.isImportant ? "Message removed from Important." : "Message marked as important.";
  }
  await commands.updateIncomingEmail({ emailId: message.id, localFolder: action, isPinned: false });
  return action === "spam" ? "Message moved to Spam." : "Message moved to Trash.";
}

interface Query {
  accountId: number | null;
  view: InboxView;
  search: string;
  filter: MessageFilter;
}

export function InboxPage() {
  const shell = useShell();
  const { showError, showNotice, navigate } = shell;
  const [accounts, setAccounts] = useState<ImapAccount[]>([]);
  const [messages, setMessages] = useState<IncomingEmail[]>([]);
  const [counts, setCounts] = useState<InboxFolderCounts>(zeroCounts);
  const [query, setQuery] = useState<Query>({ accountId: null, view: "inbox", search: "", filter: "all" });
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [readerOpen, setReaderOpen] = useState(false);
  const [loading, setLoading] = useState(true);
  const [syncing, setSyncing] = useState(false);
  const marking = useAction();
  const reordering = useAction();
  const [expanded, setExpanded] = useState(true);
  const [inlineImages, setInlineImages] = useState<Map<string, string>>(() => new Map());
  const [missingImages, setMissingImages] = useState<string[]>([]);
  const [compose, setCompose] = useState<{ reply: ReplyDraft | null } | null>(null);
  const [preview, setPreview] = useState<IncomingAttachment | null>(null);

  // Answers of an older reload (an earlier search keystroke) never replace those of a newer one.
  const queryRef = useRef(query);
  queryRef.current = query;
  const accountsRef = useRef(accounts);
  accountsRef.current = accounts;
  const reloadSeq = useRef(0);
  const syncingRef = useRef(false);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const reload = useCallback(async () => {
    const seq = ++reloadSeq.current;
    const q = queryRef.current;
    try {
      const [accountList, list, folderCounts] = await Promise.all([
        commands.listImapAccounts(),
        commands.listIncomingEmails(q.accountId, q.search, q.filter === "unread", q.view),
        commands.listInboxFolderCounts(q.accountId),
      ]);
      if (!shown.current || seq !== reloadSeq.current) return;
      setAccounts(accountList);
      setMessages(list);
      setCounts(folderCounts);
      setSelectedId((current) => keptSelection(list, current));
    } catch (error) {
      if (shown.current && seq === reloadSeq.current) showError(error);
    } finally {
      if (shown.current && seq === reloadSeq.current) setLoading(false);
    }
  }, [showError]);

  useEffect(() => {
    setLoading(true);
    void reload();
  }, [query, reload]);

  const reloadCounts = useCallback(async () => {
    try {
      const folderCounts = await commands.listInboxFolderCounts(queryRef.current.accountId);
      if (shown.current) setCounts(folderCounts);
    } catch (error) {
      showError(error);
    }
  }, [showError]);

  const refresh = useCallback(
    async (manual: boolean) => {
      if (syncingRef.current) return;
      if (accountsRef.current.length === 0) {
        if (!manual) return;
        showNotice("Add a receive account before synchronizing the inbox.", true);
        navigate("Accounts");
        return;
      }
      syncingRef.current = true;
      if (manual) setSyncing(true);
      try {
        const result = await commands.syncImapAccounts(queryRef.current.accountId);
        await reload();
        if (!manual) return;
        if (result.failedAccounts > 0) showNotice("Inbox synchronization completed with an account error.", true);
        else if (result.messagesReceived > 0) showNotice(`${result.messagesReceived} new messages synchronized.`);
        else showNotice("Inbox is up to date.");
      } catch (error) {
        if (manual) showError(error);
      } finally {
        syncingRef.current = false;
        if (manual && shown.current) setSyncing(false);
      }
    },
    [navigate, reload, showError, showNotice],
  );

  useEffect(() => {
    const timer = window.setInterval(() => void refresh(false), silentSyncPeriodMs);
    return () => window.clearInterval(timer);
  }, [refresh]);

  const selected = messages.find((message) => message.id === selectedId) ?? null;

  // The stored inline pictures of the selected message. They are read once its attachments are known, and again
  // when they change (a message is often listed before its attachments are stored); a fresh copy of the same
  // message with the same pictures keeps those already read. A picture that cannot be read is named instead.
  const wantedImages = selected ? inlineImageAttachments(selected) : [];
  const imagesKey = selected ? `${selected.id}:${wantedImages.map((a) => a.id).join(",")}` : "";
  useEffect(() => {
    setInlineImages(new Map());
    setMissingImages([]);
    if (wantedImages.length === 0) return;
    const wanted = wantedImages;
    let current = true;
    void Promise.allSettled(wanted.map((a) => commands.getIncomingAttachmentContent(a.id as number))).then(
      (results) => {
        if (!current) return;
        const map = new Map<string, string>();
        const missing: string[] = [];
        results.forEach((result, i) => {
          if (result.status === "fulfilled")
            map.set(
              contentIdKey(wanted[i].contentId),
              `data:${result.value.contentType};base64,${result.value.base64Data}`,
            );
          else missing.push(downloadName(wanted[i].filename));
        });
        setInlineImages(map);
        setMissingImages(missing);
      },
    );
    return () => {
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [imagesKey]);

  const changeQuery = (change: Partial<Query>) => setQuery((current) => ({ ...current, ...change }));

  const chooseFolder = (view: InboxView) => {
    setSelectedId(null);
    setReaderOpen(false);
    changeQuery({ view, filter: "all" });
  };

  const openMessage = (message: IncomingEmail) => {
    setSelectedId(message.id);
    setReaderOpen(true);
    if (message.isRead) return;
    setMessages((list) => list.map((m) => (m.id === message.id ? { ...m, isRead: true } : m)));
    setAccounts((list) =>
      list.map((a) =>
        a.smtpAccountId === message.smtpAccountId ? { ...a, unreadCount: Math.max(0, a.unreadCount - 1) } : a,
      ),
    );
    commands.updateIncomingEmail({ emailId: message.id, isRead: true }).catch(showError);
  };

  const toggleStar = async (message: IncomingEmail) => {
    const isStarred = !message.isStarred;
    setMessages((list) => list.map((m) => (m.id === message.id ? { ...m, isStarred } : m)));
    try {
      await commands.updateIncomingEmail({ emailId: message.id, isStarred });
      await reloadCounts();
    } catch (error) {
      showError(error);
    }
  };

  // Mark and move actions run one at a time and end with a full reload.
  const runAction = (message: IncomingEmail, action: ReaderAction) =>
    marking.run(async () => {
      if (action === "spam" || action === "trash" || action === "block") {
        setSelectedId(null);
        setReaderOpen(false);
      }
      const notice = await applyAction(message, action);
      await reload();
      return notice;
    });

  // The list shows the new order at once; a refused order is put back and told in the page's own words.
  const moveAccount = (index: number, delta: -1 | 1) => {
    const other = index + delta;
    if (other < 0 || other >= accounts.length) return;
    const previous = accounts;
    const next = [...accounts];
    [next[index], next[other]] = [next[other], next[index]];
    void reordering.run(
      async () => {
        setAccounts(next);
        const saved = await commands.reorderImapAccounts(next.map((account) => account.smtpAccountId));
        if (shown.current) setAccounts(saved);
      },
      {
        errorNotice: false,
        onError: () => {
          if (shown.current) setAccounts(previous);
          showNotice("Unable to save the account order. Refresh Accounts and try again.", true);
        },
      },
    );
  };

  const download = async (attachment: IncomingAttachment) => {
    if (!attachmentReady(attachment)) {
      showNotice(notStored, true);
      return;
    }
    const name = downloadName(attachment.filename);
    try {
      const path = await commands.chooseSaveDestination(name, downloadExtension(name), "Attachment file");
      if (!path) return;
      const written = await commands.saveIncomingAttachment(attachment.id as number, path);
      showNotice(`Attachment saved to ${written}`);
    } catch (error) {
      showError(error);
    }
  };

  const closePreview = useCallback(() => setPreview(null), []);

  const classes = ["inbox-page"];
  if (readerOpen && selected) classes.push("is-reading");
  return (
    <div className={classes.join(" ")}>
      <aside className="inbox-rail" aria-label="Folders and accounts">
        <FolderRail
          counts={counts}
          view={query.view}
          expanded={expanded}
          onToggle={() => setExpanded(!expanded)}
          onChoose={chooseFolder}
        />
        <AccountRail
          accounts={accounts}
          selected={query.accountId}
          loading={loading}
          reordering={reordering.busy}
          onChoose={(accountId) => changeQuery({ accountId })}
          onMove={moveAccount}
          onOpenAccounts={() => navigate("Accounts")}
        />
      </aside>
      <MessageList
        messages={messages}
        selectedId={selectedId}
        folderLabel={folderLabel(query.view)}
        search={query.search}
        filter={query.filter}
        loading={loading}
        language={shell.language}
        onSearch={(search) => changeQuery({ search })}
        onFilter={(filter) => changeQuery({ filter })}
        onOpen={openMessage}
        onPin={(message) => void runAction(message, "pin")}
        onStar={(message) => void toggleStar(message)}
      />
      <div className="inbox-reader">
        {selected ? (
          <MessageReader
            message={selected}
            inlineImages={inlineImages}
            missingImages={missingImages}
            language={shell.language}
            busy={marking.busy}
            onBack={() => setReaderOpen(false)}
            onStar={() => void toggleStar(selected)}
            onReply={() => setCompose({ reply: replyDraft(selected) })}
            onCompose={() => setCompose({ reply: null })}
            onAction={(action) => void runAction(selected, action)}
            onView={setPreview}
            onDownload={(attachment) => void download(attachment)}
            onLink={shell.openExternalLink}
          />
        ) : (
          <ReaderPlaceholder />
        )}
      </div>
      <div className="inbox-floating">
        <button type="button" className="button secondary" disabled={syncing} onClick={() => void refresh(true)}>
          {syncing ? (
            <>
              <span className="spinner" aria-hidden="true" />
              Synchronizing…
            </>
          ) : (
            "Refresh"
          )}
        </button>
        <button type="button" className="button primary" onClick={() => setCompose({ reply: null })}>
          Compose
        </button>
      </div>
      {compose && <ComposeDialog reply={compose.reply} onClose={() => setCompose(null)} onSent={reload} />}
      {preview && (
        <AttachmentDialog
          attachment={preview}
          onClose={closePreview}
          onDownload={() => void download(preview)}
          onError={showError}
        />
      )}
    </div>
  );
}
