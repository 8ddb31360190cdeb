// The two layouts of the workspace frame: the classic sidebar, and the office layout with title bar, rail and
// navigation pane.
import { useEffect, useState, type ReactNode } from "react";
import { Icon } from "../../components/Icon";
import { translateText } from "../../platform/i18n";
import { groupOfPage, railTarget, type NavGroup } from "../navigation";
import { PageSearch } from "./PageSearch";

const narrowOfficeWidth = 1100;

interface FrameProps {
  layout: "office" | "classic";
  groups: NavGroup[];
  currentPage: string;
  language: string;
  navigate: (page: string) => void;
  appearanceSwitch: ReactNode;
  children: ReactNode;
}

function isNarrow(): boolean {
  return window.innerWidth <= narrowOfficeWidth;
}

function ClassicSidebar(props: FrameProps) {
  return (
    <aside className="sidebar">
      <div className="sidebar-brand">
        <img className="sidebar-logo" src="/quill-stone-logo.png" alt="Quillstone" />
        <img className="sidebar-icon" src="/quill-stone-icon.png" alt="Quillstone" />
        <span className="brand-name">Quillstone</span>
      </div>
      <nav aria-label="Primary navigation">
        {props.groups.map((group) => (
          <section key={group.label} aria-label={group.label} className="nav-group">
            <span className="nav-group-label">{group.label}</span>
            {group.items.map((item) => (
              <button
                key={item.label}
                type="button"
                className={item.label === props.currentPage ? "nav-item is-active" : "nav-item"}
                aria-current={item.label === props.currentPage ? "page" : undefined}
                // A narrow window hides the page names and leaves the icons; these keep the buttons named.
                aria-label={item.label}
                title={item.label}
                onClick={() => props.navigate(item.label)}
              >
                <Icon name={item.icon} />
                <span className="nav-label">{item.label}</span>
              </button>
            ))}
          </section>
        ))}
      </nav>
    </aside>
  );
}

export function Frame(props: FrameProps) {
  const [collapsed, setCollapsed] = useState(isNarrow);

  // Narrowing the window collapses the pane; widening never opens it.
  useEffect(() => {
    const onResize = () => {
      if (isNarrow()) setCollapsed(true);
    };
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  if (props.layout === "classic")
    return (
      <div className="app-shell">
        <ClassicSidebar {...props} />
        {props.children}
      </div>
    );

  const active = groupOfPage(props.groups, props.currentPage);
  const goTo = (page: string) => {
    props.navigate(page);
    if (!collapsed && isNarrow()) setCollapsed(true);
  };
  const t = (s: string) => translateText(s, props.language);

  return (
    <div className={`app-shell app-shell--office${collapsed ? " is-office-navigation-collapsed" : ""}`}>
      <header className="office-titlebar">
        <div className="brand">
          <img className="brand-mark" src="/quill-stone-icon.png" alt="" />
          <span className="brand-name">Quillstone</span>
        </div>
        <PageSearch groups={props.groups} language={props.language} onChoose={goTo} />
        <div className="office-titlebar-actions">
          {props.appearanceSwitch}
          <button type="button" className="icon-button" title="Help" aria-label="Help" onClick={() => goTo("Help")}>
            <Icon name="help" />
          </button>
          <button
            type="button"
            className="icon-button"
            title="Settings"
            aria-label="Settings"
            onClick={() => goTo("Settings")}
          >
            <Icon name="settings" />
          </button>
        </div>
      </header>
      <nav className="office-app-rail" aria-label="App sections">
        <button
          type="button"
          className="icon-button rail-toggle"
          aria-label={collapsed ? "Expand navigation pane" : "Collapse navigation pane"}
          title={collapsed ? "Expand navigation pane" : "Collapse navigation pane"}
          onClick={() => setCollapsed(!collapsed)}
        >
          <Icon name="menu" />
        </button>
        {props.groups.map((group) => {
          const target = railTarget(group);
          const icon = group.items.find((item) => item.label === target)?.icon ?? group.items[0].icon;
          return (
            <button
              key={group.label}
              type="button"
              className={group === active ? "rail-item is-active" : "rail-item"}
              aria-current={group === active ? "true" : undefined}
              onClick={() => {
                const wasCollapsed = collapsed;
                goTo(target);
                if (wasCollapsed && group.items.length > 1) setCollapsed(false);
              }}
            >
              <Icon name={icon} />
              <span>{group.label}</span>
            </button>
          );
        })}
      </nav>
      {!collapsed && (
        <nav className="office-navigation-pane" aria-label={t(active.label)}>
          <h2>{active.label}</h2>
          {active.items.map((item) => (
            <button
              key={item.label}
              type="button"
              className={item.label === props.currentPage ? "nav-item is-active" : "nav-item"}
              aria-current={item.label === props.currentPage ? "page" : undefined}
              onClick={() => goTo(item.label)}
            >
              <Icon name={item.icon} />
              <span>{item.label}</span>
            </button>
          ))}
        </nav>
      )}
      {props.children}
    </div>
  );
}
