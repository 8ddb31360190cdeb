// The Accounts page: the sending (SMTP) tab and the receiving (IMAP) tab.
import { useState } from "react";
import { onTabListKeyDown, tabStop } from "../../components/tabKeys";
import { useShell } from "../../platform/ShellContext";
import { ImapAccountsTab, useReceiveAccounts } from "./ImapAccountsTab";
import { SmtpAccountsTab } from "./SmtpAccountsTab";
import "./AccountsPage.css";

export function AccountsPage() {
  const shell = useShell();
  const [tab, setTab] = useState<"smtp" | "imap">(shell.requestedTab === "imap" ? "imap" : "smtp");
  const receive = useReceiveAccounts();
  const tabs = [
    { id: "smtp" as const, label: "Sending Account (SMTP)", count: shell.data.smtpAccounts.length },
    { id: "imap" as const, label: "Receive Account (IMAP)", count: receive.loading ? null : receive.accounts.length },
  ];
  return (
    <div className="accounts-page">
      <div className="page-tabs" role="tablist" aria-label="Account kinds" onKeyDown={onTabListKeyDown}>
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`accounts-tab-${t.id}`}
            aria-selected={tab === t.id}
            tabIndex={tabStop(tab === t.id)}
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
      {/* Both panels exist, so that each tab names a panel. */}
      <div role="tabpanel" id="accounts-panel-smtp" aria-labelledby="accounts-tab-smtp" hidden={tab !== "smtp"}>
        {tab === "smtp" && <SmtpAccountsTab />}
      </div>
      <div role="tabpanel" id="accounts-panel-imap" aria-labelledby="accounts-tab-imap" hidden={tab !== "imap"}>
        {tab === "imap" && <ImapAccountsTab receive={receive} />}
      </div>
    </div>
  );
}
