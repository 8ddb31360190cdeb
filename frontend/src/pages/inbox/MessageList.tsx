// The messages of the chosen view: search, the unread filter and one row per message with its pin and star.
import { LineIcon } from "../../components/Icon";
import { UserText } from "../../components/UserText";
import type { IncomingEmail } from "../../platform/types";
import { initials, isSent, listedCorrespondent, rowTime } from "./inboxModel";
import { StarButton } from "./StarButton";

export type MessageFilter = "all" | "unread";

// Drawn as lines: picture-font symbols for these are missing from many desktops.
const pinPath = "M9 3h6l-1 6 3 3H7l3-3zM12 12v9";
const clipPath = "M20 11l-8 8a5 5 0 0 1-7-7l9-9a3.3 3.3 0 0 1 5 5l-9 9a1.7 1.7 0 0 1-2.5-2.5L15 7";

function MessageRow(props: {
  message: IncomingEmail;
  selected: boolean;
  language: string;
  onOpen: () => void;
  onPin: () => void;
  onStar: () => void;
}) {
  const { message } = props;
  const classes = ["message-row"];
  if (props.selected) classes.push("is-selected");
  if (!message.isRead) classes.push("is-unread");
  if (message.isPinned) classes.push("is-pinned");
  const pin = message.isPinned ? "Unpin from top" : "Pin to top";
  const correspondent = listedCorrespondent(message);
  return (
    <li className={classes.join(" ")}>
      <div
        className="message-row-main"
        role="button"
        tabIndex={0}
        aria-current={props.selected ? "true" : undefined}
        onClick={props.onOpen}
        onKeyDown={(event) => {
          if (event.key !== "Enter" && event.key !== " ") return;
          event.preventDefault();
          props.onOpen();
        }}
      >
        <span className={message.isRead ? "unread-dot is-read" : "unread-dot"} aria-hidden="true" />
        <UserText
          className="avatar"
          value={initials(
            isSent(message) ? "" : message.senderName,
            isSent(message) ? message.toLine : message.senderEmail,
          )}
        />
        <span className="message-row-text">
          <span className="message-row-top">
            <UserText className="message-sender" value={correspondent} />
            <UserText className="message-time" value={rowTime(message.receivedAt, props.language)} />
          </span>
          {message.subject.trim() === "" ? (
            <span className="message-subject">No subject</span>
          ) : (
            <UserText className="message-subject" value={message.subject} />
          )}
          <UserText className="message-snippet" value={message.snippet} />
          <span className="message-row-marks">
            <UserText className="message-account" value={message.accountName} />
            {message.isImportant && (
              <span className="mark-important" title="Important">
                <span aria-hidden="true">!</span>
                <span className="visually-hidden">Important</span>
              </span>
            )}
            {message.attachments.length > 0 && (
              <span className="mark-attachment" title="attachments">
                <LineIcon path={clipPath} />
                <span className="visually-hidden">attachments</span>
              </span>
            )}
          </span>
        </span>
      </div>
      <span className="message-row-actions">
        <button
          type="button"
          className={message.isPinned ? "icon-button is-on" : "icon-button"}
          title={pin}
          aria-label={pin}
          aria-pressed={message.isPinned}
          onClick={props.onPin}
        >
          <LineIcon path={pinPath} />
        </button>
        <StarButton isStarred={message.isStarred} onStar={props.onStar} />
      </span>
    </li>
  );
}

export function MessageList(props: {
  messages: IncomingEmail[];
  selectedId: number | null;
  folderLabel: string;
  search: string;
  filter: MessageFilter;
  loading: boolean;
  language: string;
  onSearch: (text: string) => void;
  onFilter: (filter: MessageFilter) => void;
  onOpen: (message: IncomingEmail) => void;
  onPin: (message: IncomingEmail) => void;
  onStar: (message: IncomingEmail) => void;
}) {
  const narrowed = props.search.trim() !== "" || props.filter === "unread";
  let content;
  if (props.loading)
    content = (
      <div className="loading-state">
        <span className="spinner" aria-hidden="true" /> Loading inbox…
      </div>
    );
  else if (props.messages.length === 0)
    content = (
      <div className="empty-state">
        <strong>No messages found</strong>
        <p>{narrowed ? "Try changing your search or message filter." : "This folder is empty."}</p>
      </div>
    );
  else
    content = (
      <ul className="message-rows">
        {props.messages.map((message) => (
          <MessageRow
            key={message.id}
            message={message}
            selected={message.id === props.selectedId}
            language={props.language}
            onOpen={() => props.onOpen(message)}
            onPin={() => props.onPin(message)}
            onStar={() => props.onStar(message)}
          />
        ))}
      </ul>
    );
  return (
    <section className="message-list" aria-labelledby="message-list-heading">
      <input
        type="search"
        className="message-search"
        placeholder="Search emails…"
        aria-label="Search emails…"
        value={props.search}
        onChange={(event) => props.onSearch(event.target.value)}
      />
      <div className="message-list-head">
        <h2 id="message-list-heading">{props.folderLabel}</h2>
        <div className="segmented" role="group" aria-label="Message filters">
          {(["all", "unread"] as const).map((value) => (
            <button
              key={value}
              type="button"
              className={props.filter === value ? "is-active" : undefined}
              aria-pressed={props.filter === value}
              onClick={() => props.onFilter(value)}
            >
              {value === "all" ? "All" : "Unread"}
            </button>
          ))}
        </div>
      </div>
      {content}
    </section>
  );
}
