// The workspace: header with the page's actions, the current page and the status bar, inside the chosen layout.
import { useEffect, useRef } from "react";
import { Icon } from "../components/Icon";
import { languageOptions } from "../platform/i18n";
import { Frame } from "./layout/Frame";
import { pageSubtitles, type NavGroup } from "./navigation";
import { PageArea } from "./PageArea";
import { useShell } from "../platform/ShellContext";

function StatusBar() {
  const { data } = useShell();
  const status = data.runtimeStatus;
  return (
    <footer className="status-bar">
      <span className="status-live">
        <span className="status-dot" aria-hidden="true" />
        Live local persistence
      </span>
      <span className="status-spacer" />
      {status ? (
        <span className="status-runtime" data-i18n-skip="">
          {`v${status.appVersion} · ${status.platform}/${status.architecture}`}
        </span>
      ) : (
        <span className="status-runtime">Starting native services…</span>
      )}
      <span className="status-separator" aria-hidden="true" />
      <span>Consent-based emailing</span>
    </footer>
  );
}

export function AppearanceSwitch() {
  const shell = useShell();
  const dark = shell.data.settings.appearance === "dark";
  const label = dark ? "Switch to light mode" : "Switch to dark mode";
  return (
    <button
      type="button"
      className="icon-button appearance-switch"
      title={label}
      aria-label={label}
      disabled={!shell.settingsLoaded}
      onClick={() => void shell.toggleAppearance()}
    >
      <Icon name={dark ? "sun" : "moon"} />
    </button>
  );
}

const withoutPrimaryAction = new Set(["Help", "Accounts", "Auto Reply"]);

function PrimaryAction() {
  const shell = useShell();
  const page = shell.currentPage;
  if (withoutPrimaryAction.has(page)) return null;
  let label = "New campaign";
  let act = () => shell.requestNewCampaign();
  if (page === "Contacts") {
    label = "New list";
    act = () => shell.requestNewList();
  } else if (page === "Email Template") {
    label = "New template";
    act = () => shell.bumpCounter("newTemplate");
  } else if (page === "Spintax") {
    label = "New preset";
    act = () => shell.bumpCounter("newPreset");
  }
  return (
    <button type="button" className="button primary" onClick={act}>
      {label}
    </button>
  );
}

function HeaderActions() {
  const shell = useShell();
  if (shell.currentPage === "Inbox") return null;
  if (shell.currentPage === "Settings")
    return (
      <button type="button" className="button primary" onClick={() => shell.bumpCounter("saveSettings")}>
        Save settings
      </button>
    );
  return (
    <>
      <span className="header-appearance">
        <AppearanceSwitch />
      </span>
      <select
        aria-label="Language"
        value={shell.language}
        onChange={(event) => shell.changeLanguage(event.target.value)}
      >
        {languageOptions.map((option) => (
          <option key={option.code} value={option.code}>
            {option.label}
          </option>
        ))}
      </select>
      <PrimaryAction />
    </>
  );
}

// `takeFocus`: the workspace has just replaced the agreement gate, whose focused button went with it; the page's
// heading takes the focus so that a screen reader has somewhere to start.
export function Workspace(props: { groups: NavGroup[]; takeFocus?: boolean }) {
  const shell = useShell();
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (props.takeFocus) heading.current?.focus();
  }, [props.takeFocus]);
  const page = shell.currentPage;
  const subtitle = pageSubtitles[page];
  const headerClass =
    "workspace-header" +
    (page === "Settings" ? " workspace-header--settings" : "") +
    (page === "Inbox" ? " workspace-header--inbox" : "");
  const current = props.groups.flatMap((g) => g.items).find((item) => item.label === page);
  const layout = shell.data.settings.layoutTheme === "classic" ? "classic" : "office";
  const contentClass = page === "Inbox" ? "page-content page-content--inbox" : "page-content";
  const header = (
    <>
      <div className="workspace-heading">
        <h1 ref={heading} tabIndex={-1}>
          {current && <Icon name={current.icon} />}
          {page}
        </h1>
        {subtitle && <p>{subtitle}</p>}
      </div>
      <div className="workspace-actions">
        <HeaderActions />
      </div>
    </>
  );
  return (
    <Frame
      layout={layout}
      groups={props.groups}
      currentPage={page}
      language={shell.language}
      navigate={shell.navigate}
      appearanceSwitch={<AppearanceSwitch />}
    >
      {layout === "classic" ? (
        <div className="workspace">
          {/* The page's one banner; in the office layout the title bar is it. */}
          <div className={headerClass} role="banner">
            {header}
          </div>
          <main className={contentClass}>
            <PageArea page={page} />
          </main>
          <StatusBar />
        </div>
      ) : (
        <div className="workspace workspace--office">
          {/* The page's heading and actions belong to the page, so inside its main landmark. */}
          <main className="workspace-main">
            <div className={headerClass}>{header}</div>
            <div className={contentClass}>
              <PageArea page={page} />
            </div>
          </main>
          <StatusBar />
        </div>
      )}
    </Frame>
  );
}
