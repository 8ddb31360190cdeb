// The workspace frame: header, the current page and the status bar.
import { languageOptions } from "./i18n";
import { useShell } from "./ShellContext";
import type { UpdateCheckResult } from "./types";

function StatusBar() {
  const { data } = useShell();
  const status = data.runtimeStatus;
  const runtimeLine = status
    ? `v${status.appVersion} · ${status.platform}/${status.architecture}`
    : "Starting native services…";
  return (
    <footer className="status-bar">
      <span className="status-live">
        <span className="status-dot" aria-hidden="true" />
        Live local persistence
      </span>
      <span className="status-spacer" />
      <span className="status-runtime" data-i18n-skip={status ? "" : undefined}>
        {runtimeLine}
      </span>
      <span className="status-separator" aria-hidden="true" />
      <span>Consent-based emailing</span>
    </footer>
  );
}

export function Workspace(_props: { updateStatus: UpdateCheckResult | null }) {
  const shell = useShell();
  return (
    <div className="workspace">
      <header className="workspace-header">
        <div className="brand">
          <img className="brand-mark" src="/quill-stone-icon.png" alt="" />
          <span className="brand-name">Quillstone</span>
        </div>
        <h1 className="page-title">Dashboard</h1>
        <select aria-label="Language" value={shell.language} onChange={(event) => shell.changeLanguage(event.target.value)}>
          {languageOptions.map((option) => (
            <option key={option.code} value={option.code}>
              {option.label}
            </option>
          ))}
        </select>
      </header>
      <main className="workspace-page" />
      <StatusBar />
    </div>
  );
}
