// The Accounts page: the sending (SMTP) tab, and the receiving (IMAP) tab that the inbox area fills.
import { useState } from "react";
import { useShell } from "../../shell/ShellContext";
import { SmtpAccountsTab } from "./SmtpAccountsTab";

export function AccountsPage() {
  const shell = useShell();
  const [tab, setTab] = useState<"smtp" | "imap">("smtp");
  const tabs = [
    { id: "smtp" as const, label: "Sending Account (SMTP)", count: shell.data.smtpAccounts.length },
    { id: "imap" as const, label: "Receive Account (IMAP)", count: null },
  ];
  return (
    <div className="accounts-page">
      <div className="page-tabs" role="tablist" aria-label="Account kinds">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`accounts-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls={`accounts-panel-${t.id}`}
            className={`page-tab${tab === t.id ? " is-active" : ""}`}
            onClick={() => setTab(t.id)}
          >
            {t.label}
            {t.count !== null && (
              <span className="page-tab-count" data-i18n-skip="">
                {t.count}
              </span>
            )}
          </button>
        ))}
      </div>
      {/* Both panels exist, so that each tab names a panel; the receive panel is filled by the inbox area. */}
      <div role="tabpanel" id="accounts-panel-smtp" aria-labelledby="accounts-tab-smtp" hidden={tab !== "smtp"}>
        {tab === "smtp" && <SmtpAccountsTab />}
      </div>
      <div role="tabpanel" id="accounts-panel-imap" aria-labelledby="accounts-tab-imap" hidden={tab !== "imap"} />
    </div>
  );
}
