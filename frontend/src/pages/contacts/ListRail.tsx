// The email lists of the Contacts page: the rail that chooses the shown list and takes dropped contacts, and the
// selection bar's menu that moves the selected contacts to a list.
import { UserText } from "../../components/UserText";
import type { EmailList } from "../../platform/types";
import { dropListAttribute } from "./contactDrag";
import { Icon } from "../../components/Icon";

export function ListRail(props: {
  lists: EmailList[];
  total: number;
  activeId: number | null;
  collapsed: boolean;
  dropTarget: number | null;
  onToggle: () => void;
  onChoose: (id: number | null) => void;
}) {
  const entry = (id: number | null, name: string, line: string, count: number, userNamed: boolean) => (
    <li key={id ?? "all"}>
      <button
        type="button"
        className={`list-entry${props.activeId === id ? " is-active" : ""}${
          id !== null && props.dropTarget === id ? " is-drop-target" : ""
        }`}
        aria-current={props.activeId === id ? "true" : undefined}
        aria-label={id !== null && props.dropTarget === id ? `Drop selected contacts into ${name}.` : undefined}
        {...(id === null ? {} : { [dropListAttribute]: String(id) })}
        // Collapsed, the rail shows each name in small type above its count, cut to two lines; the whole name is
        // the tooltip. A list's own name is never translated.
        title={props.collapsed ? name : undefined}
        data-i18n-skip={props.collapsed && userNamed ? "" : undefined}
        onClick={() => props.onChoose(id)}
      >
        <span className="list-entry-name">{userNamed ? <UserText value={name} /> : name}</span>
        {!props.collapsed && (
          <small>{userNamed && line !== "General audience" ? <UserText value={line} /> : line}</small>
        )}
        <span className="list-entry-count" data-i18n-skip="">
          {count.toLocaleString()}
        </span>
      </button>
    </li>
  );
  return (
    <aside className={`list-rail${props.collapsed ? " is-collapsed" : ""}`} aria-label="Email lists">
      <div className="list-rail-head">
        {!props.collapsed && (
          <div>
            <h2>Email lists</h2>
            <p>Purpose-based audiences</p>
          </div>
        )}
        <button
          type="button"
          className="icon-button"
          aria-label={props.collapsed ? "Expand email lists" : "Collapse email lists"}
          title={props.collapsed ? "Expand email lists" : "Collapse email lists"}
          aria-expanded={!props.collapsed}
          onClick={props.onToggle}
        >
          <Icon name={props.collapsed ? "chevronRight" : "chevronLeft"} />
        </button>
      </div>
      <ul className="list-entries">
        {entry(null, "All contacts", "Across every list", props.total, false)}
        {props.lists.map((list) =>
          entry(list.id, list.name, list.purpose === "" ? "General audience" : list.purpose, list.activeCount, true),
        )}
      </ul>
    </aside>
  );
}

export function MoveMenu(props: { lists: EmailList[]; onChoose: (list: EmailList) => void }) {
  return (
    <div className="popover menu-popover move-menu" role="group" aria-label="Move selected contacts">
      <strong>Move selected contacts</strong>
      {props.lists.map((list) => (
        <button key={list.id} type="button" className="menu-entry move-entry" onClick={() => props.onChoose(list)}>
          <UserText className="strong" value={list.name} />
          <small>{list.purpose === "" ? "General audience" : <UserText value={list.purpose} />}</small>
          <span className="list-entry-count" data-i18n-skip="">
            {list.activeCount.toLocaleString()}
          </span>
        </button>
      ))}
    </div>
  );
}
